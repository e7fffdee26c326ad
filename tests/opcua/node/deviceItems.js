// Reads, as a plant's client would find them, the items of every device whose folder name
// holds the given text: browses from Objects down and prints one JSON array of
// {name, status, value} on stdout. Exits 1 when the endpoint does not answer as a server should.
"use strict";
console.log = console.info = console.warn = console.error;
const { openSession } = require("./session");
const { AttributeIds } = require("node-opcua-client");

const [url, deviceText] = process.argv.slice(2);

async function children(session, nodeId) {
  const result = await session.browse(nodeId);
  if (!result.statusCode.isGood()) throw new Error(`browse ${nodeId}: ${result.statusCode.toString()}`);
  return result.references;
}

async function main() {
  const session = await openSession(url);
  const root = (await children(session, "ns=0;i=85")).find((r) => r.browseName.name === "KVEL.QL");
  if (!root) throw new Error("KVEL.QL under Objects");
  const items = [];
  for (const point of await children(session, root.nodeId))
    for (const device of await children(session, point.nodeId))
      if (device.browseName.name.includes(deviceText))
        for (const item of await children(session, device.nodeId)) if (item.nodeClass === 2) items.push(item);
  const values = items.length ? await session.read(items.map((i) => ({ nodeId: i.nodeId, attributeId: AttributeIds.Value }))) : [];
  const seen = items.map((item, k) => ({ name: item.browseName.name, status: values[k].statusCode.value, value: values[k].value.value }));
  process.stdout.write(`${JSON.stringify(seen)}\n`);
  process.exit(0);
}

main().catch((error) => {
  process.stderr.write(`FAILED: ${error && error.stack ? error.stack : String(error)}\n`);
  process.exit(1);
});
