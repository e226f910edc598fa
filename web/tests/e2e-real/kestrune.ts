// `kestrune --headless` on a data folder: started, its access link read from standard output, stopped; its
// standard error logged in the data folder.
import { builtFile, Child } from "./program";

const startLimitMs = 60_000;
let runs = 0;

export interface Run {
  child: Child;
  link: string;
  port: number;
}

export interface RunOptions {
  dataDir: string;
  // 0: any free port; a restart asks for the port of the run before it
  port?: number;
  netOverrides?: string;
  // the folder the trainer's exports are written to (the Downloads folder); it must exist
  downloadsDir?: string;
}

export async function startKestrune({ dataDir, port = 0, netOverrides, downloadsDir }: RunOptions): Promise<Run> {
  const env: Record<string, string> = { KESTRUNE_DATA_DIR: dataDir };
  if (netOverrides) env.KESTRUNE_NET_OVERRIDES = netOverrides;
  if (downloadsDir) env.XDG_DOWNLOAD_DIR = downloadsDir;
  const child = Child.start(`kestrune-${++runs}`, builtFile("src/kestrune"), ["--headless", "--remote-port", String(port)], env, dataDir);
  try {
    const [link, served] = await child.line(/^http:\/\/127\.0\.0\.1:(\d+)\/#t=\S+$/, startLimitMs);
    return { child, link, port: Number(served) };
  } catch (error) {
    await child.stop();
    throw error;
  }
}

// A clean exit: code 0 within this long of SIGTERM, the store's writer flushed first.
export const exitLimitMs = 5_000;
