// The page's own events for its parts: the page emits them and a part listens. The last payload of each
// event is kept, so a part built later can start from the state the page is in.
type Handler<Payload> = (payload: Payload) => void;

export class PageBus<Events> {
  private handlers = new Map<keyof Events, Set<Handler<never>>>();
  private latest = new Map<keyof Events, unknown>();

  emit<Name extends keyof Events>(event: Name, payload: Events[Name]): void {
    this.latest.set(event, payload);
    for (const handler of [...(this.handlers.get(event) ?? [])]) (handler as Handler<Events[Name]>)(payload);
  }

  // returns the unsubscriber
  on<Name extends keyof Events>(event: Name, handler: Handler<Events[Name]>): () => void {
    let set = this.handlers.get(event);
    if (!set) this.handlers.set(event, (set = new Set()));
    set.add(handler);
    return () => void set.delete(handler);
  }

  has<Name extends keyof Events>(event: Name): boolean {
    return this.latest.has(event);
  }

  last<Name extends keyof Events>(event: Name): Events[Name] | undefined {
    return this.latest.get(event) as Events[Name] | undefined;
  }
}
