// A feed host for the tests: answers by command name, records every call, and pushes events by hand.
import { createApi, typedInvoke } from "../transport/api";
import type { FeedHost } from "./feed_host";

type Answer = (args: Record<string, unknown>) => unknown;

export function fakeHost(answers: Record<string, Answer> = {}, isDesktop = false) {
  const calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  const listeners = new Map<string, Array<(payload: unknown) => void>>();
  const host: FeedHost = {
    api: createApi(
      typedInvoke(async (cmd, args = {}) => {
        calls.push({ cmd, args });
        const answer = answers[cmd];
        if (!answer) throw `Command ${cmd} not found`;
        return answer(args);
      }),
    ),
    listen: (event, handler) => listeners.set(event, [...(listeners.get(event) ?? []), handler]),
    isDesktop,
    tz: () => "UTC",
    visible: () => true,
  };
  const push = (event: string, payload: unknown) => {
    for (const handler of listeners.get(event) ?? []) handler(payload);
  };
  const called = (cmd: string) => calls.filter((call) => call.cmd === cmd);
  return { host, calls, called, push, answers };
}

// A promise with its resolution in the test's hands.
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => ((resolve = yes), (reject = no)));
  return { promise, resolve, reject };
}
