// The cards' test bench: a fake feed host with the stores on it, and cards built into the document.
import { vi } from "vitest";
import { buildCard } from "./card_factory";
import type { WidgetRecord } from "./catalogue";
import { fakeHost } from "./fake_host.testing";
import { createFeedStores } from "./stores";

export function cardBench(answers: Parameters<typeof fakeHost>[0] = {}, isDesktop = false) {
  const fake = fakeHost(answers, isDesktop);
  const deps = { host: fake.host, stores: createFeedStores(fake.host), saveSoon: vi.fn() };
  const card = (record: WidgetRecord) => {
    const built = buildCard(record, deps.saveSoon, deps);
    document.body.append(built.el);
    return built;
  };
  return { ...fake, deps, card };
}
