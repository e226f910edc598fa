// One thread of the fakes' drain (fake_drain.ts): opens its share of the trade streams, upgrades and
// subscribes each, then reads and drops the bytes until the thread is ended. Plain JavaScript: Node runs it
// as a worker as it is.
import { readFileSync } from "node:fs";
import { connect } from "node:tls";
import { parentPort, workerData } from "node:worker_threads";

// A client's text frame; a mask of zeros leaves the payload as it is.
function maskedText(text) {
  const payload = Buffer.from(text);
  const length = payload.length < 126 ? [0x80 | payload.length] : [0x80 | 126, payload.length >> 8, payload.length & 0xff];
  return Buffer.concat([Buffer.from([0x81, ...length]), Buffer.alloc(4), payload]);
}

const upgradeRequest = ({ host, path }) =>
  `GET ${path} HTTP/1.1\r\nHost: ${host}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

// Resolves once the upgrade is answered and the subscriptions are sent.
function openDrain({ target, connection }, ca) {
  const [address, port] = target.split(":");
  // The fakes tell venues apart by TLS name and Host, as the real hosts would be named.
  const socket = connect({ host: address, port: Number(port), ca, servername: connection.host });
  return new Promise((resolve, reject) => {
    let head = "";
    socket.on("error", reject);
    socket.once("secureConnect", () => socket.write(upgradeRequest(connection)));
    const readHead = (chunk) => {
      head += chunk.toString("latin1");
      if (!head.includes("\r\n\r\n")) return;
      socket.off("data", readHead);
      if (!head.startsWith("HTTP/1.1 101")) {
        reject(new Error(`${connection.host}${connection.path}: ${head.split("\r\n")[0]}`));
        return;
      }
      for (const message of connection.subscribe) socket.write(maskedText(JSON.stringify(message)));
      socket.on("data", () => {});
      resolve(socket);
    };
    socket.on("data", readHead);
  });
}

const ca = readFileSync(workerData.caFile);
Promise.all(workerData.drains.map((drain) => openDrain(drain, ca))).then(
  () => parentPort.postMessage({ open: true }),
  (error) => parentPort.postMessage({ error: String(error) }),
);
