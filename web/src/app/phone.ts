// The phone layout: one panel at a time with a bottom navigation bar, chosen by the address, the stored
// choice or the screen width.
import { contextMenu, type MenuItem } from "../shell/boxes";
import { elem } from "../shell/elem";
import { icon } from "../shell/icons";
import type { DockWorkspace } from "../shell/workspace";

export type PhoneChoice = "on" | "off" | "auto";

const choiceKey = "ui:phone";
const narrowQuery = "(max-width: 820px)";
const orientationSettleMs = 200;

export interface PhoneEnvironment {
  search: () => string;
  storage: () => Pick<Storage, "getItem" | "setItem">; // may throw when the browser refuses storage
  matchMedia: (query: string) => Pick<MediaQueryList, "matches" | "addEventListener">;
  nav: HTMLElement;
  topbar: HTMLElement;
}

export interface PhoneHooks {
  onToggle: (mobile: boolean) => void;
  addWidgetMenu: (at: { x: number; y: number }) => void;
  openAlerts: (withNewEditor: boolean) => void;
}

const pages: ReadonlyArray<[page: string, label: string, iconName: string]> = [
  ["chart", "Chart", "chart"],
  ["watch", "Watch", "star"],
  ["tape", "Tape", "tape"],
  ["stats", "Data", "list"],
  ["dom", "DOM", "grid"],
];

// Top-bar buttons the "More" menu reaches; the top bar hides them in the phone layout.
const topbarItems: ReadonlyArray<[label: string, title: string, prefix: boolean]> = [
  ["Venues / markets…", "Exchange", true],
  ["Saved workspaces", "Saved workspaces", false],
  ["Appearance", "Appearance", false],
  ["Settings", "Settings", false],
];

export function browserPhoneEnvironment(): PhoneEnvironment {
  return {
    search: () => window.location.search,
    storage: () => window.localStorage,
    matchMedia: (query) => window.matchMedia(query),
    nav: document.getElementById("mnav") as HTMLElement,
    topbar: document.getElementById("topbar") as HTMLElement,
  };
}

export class PhoneLayout {
  private mobile = false;

  constructor(
    private workspace: DockWorkspace,
    private env: PhoneEnvironment,
    private hooks: PhoneHooks,
  ) {}

  // Starts following the choice; call once.
  install(): void {
    this.env.matchMedia(narrowQuery).addEventListener("change", () => this.evaluate());
    window.addEventListener("orientationchange", () => setTimeout(() => this.evaluate(), orientationSettleMs));
    window.addEventListener("kbw:rail", () => this.highlight());
    document.documentElement.style.overscrollBehavior = "none";
    this.workspace.onPage = () => this.highlight();
    this.evaluate();
  }

  choice(): PhoneChoice {
    try {
      const stored = this.env.storage().getItem(choiceKey);
      return stored === "on" || stored === "off" ? stored : "auto";
    } catch {
      return "auto";
    }
  }

  setChoice(value: PhoneChoice): void {
    try {
      this.env.storage().setItem(choiceKey, value);
    } catch {
      // Unwritable storage: the choice holds until the page reloads.
    }
    this.evaluate();
  }

  isMobile(): boolean {
    return this.mobile;
  }

  evaluate(): void {
    const forced = new URLSearchParams(this.env.search()).get("m");
    const choice = forced === "1" ? "on" : forced === "0" ? "off" : this.choice();
    const on = choice === "auto" ? this.env.matchMedia(narrowQuery).matches : choice === "on";
    document.body.classList.toggle("mobile", on);
    if (!on) document.body.classList.remove("rail-open");
    this.workspace.setMobile(on);
    if (on === this.mobile) return;
    this.mobile = on;
    this.renderBar();
    this.hooks.onToggle(on);
  }

  private renderBar(): void {
    if (!this.mobile) {
      this.env.nav.replaceChildren();
      return;
    }
    const button = (label: string, iconName: string, onClick: (event: MouseEvent) => void, page?: string) =>
      elem("button", { "data-page": page ?? label, onClick }, icon(iconName, 21), elem("span", { text: label }));
    this.env.nav.replaceChildren(
      ...pages.map(([page, label, iconName]) => button(label, iconName, () => this.showPage(page), page)),
      button("Draw", "trend", () => {
        this.workspace.showPage("chart");
        document.body.classList.toggle("rail-open");
        this.highlight();
      }),
      button("More", "more", (event) => this.openMore(event.currentTarget as HTMLElement)),
    );
    this.highlight();
  }

  private showPage(page: string): void {
    document.body.classList.remove("rail-open");
    this.workspace.showPage(page);
  }

  private highlight(): void {
    const current = document.body.classList.contains("rail-open") ? "Draw" : this.workspace.currentPage();
    for (const button of this.env.nav.querySelectorAll<HTMLElement>("button")) {
      button.classList.toggle("on", button.dataset.page === current);
    }
  }

  private topbarButton(title: string, prefix: boolean): HTMLElement | undefined {
    return [...this.env.topbar.querySelectorAll<HTMLElement>("button")].find((button) =>
      prefix ? button.title.startsWith(title) : button.title === title,
    );
  }

  private openMore(anchor: HTMLElement): void {
    const box = anchor.getBoundingClientRect();
    const reach = (label: string, title: string, prefix: boolean): MenuItem[] => {
      const target = this.topbarButton(title, prefix);
      return target ? [{ label, fn: () => target.click() }] : [];
    };
    const items: MenuItem[] = [
      ...reach(...topbarItems[0]),
      { label: "Add widget…", fn: () => this.hooks.addWidgetMenu({ x: 16, y: 120 }) },
      {
        label: "Onchain alerts (this coin)",
        fn: () => {
          document.body.classList.remove("rail-open");
          if (!this.workspace.isOpen("onchain")) this.workspace.open("onchain");
          this.workspace.showPage("onchain");
        },
      },
      { label: "Alerts", fn: () => this.hooks.openAlerts(false) },
      { label: "New alert", fn: () => this.hooks.openAlerts(true) },
      ...topbarItems.slice(1).flatMap((item) => reach(...item)),
    ];
    contextMenu(Math.max(8, box.right - 220), Math.max(8, box.top - 8 - 440), items);
  }
}
