// Drives the endpoint as a plant's OPC UA client would, and checks what it sees against the
// store the test program passes in. Asks the test program for changes on stdout ("need:<what>")
// and waits for its "done:<what>" on stdin. Exits 0 when every check held.
// An item without "value" is one whose value moves on its own (a live line): only its type is
// checked, and "change" waits for the first item to move. Without "timeMs" the time stamp has
// to be the present. With "security" the session is opened as session.js says.
"use strict";
// node-opcua logs its warnings with console.log, and they may come at any moment: stdout is ours.
console.log = console.info = console.warn = console.error;
const readline = require("readline");
const { openSession } = require("./session");
const {
  AttributeIds, TimestampsToReturn, StatusCodes,
  ClientSubscription, ClientMonitoredItem, DataType, makeBrowsePath,
} = require("node-opcua-client");

const [url, expectedJson] = process.argv.slice(2);
const expected = JSON.parse(expectedJson);

const input = readline.createInterface({ input: process.stdin });
const answers = [];
let waiting = null;
input.on("line", (line) => {
  if (waiting) { const w = waiting; waiting = null; w(line); } else answers.push(line);
});
function ask(what) {
  process.stdout.write(`need:${what}\n`);
  return new Promise((resolve) => {
    const check = (line) => (line === `done:${what}` ? resolve() : fail(`unexpected answer ${line}`));
    if (answers.length) check(answers.shift()); else waiting = check;
  });
}

function fail(message) {
  process.stderr.write(`FAILED: ${message}\n`);
  process.exit(1);
}
function check(condition, message) { if (!condition) fail(message); }

function waitFor(monitored, predicate, what) {
  return new Promise((resolve) => {
    const timer = setTimeout(() => fail(`no notification: ${what}`), 20000);
    const listener = (dataValue) => {
      if (!predicate(dataValue)) return;
      clearTimeout(timer);
      monitored.removeListener("changed", listener);
      resolve(dataValue);
    };
    monitored.on("changed", listener);
  });
}

async function browseNames(session, nodeId) {
  const result = await session.browse(nodeId);
  check(result.statusCode.isGood(), `browse ${nodeId}: ${result.statusCode.toString()}`);
  return result.references;
}

async function main() {
  const session = await openSession(url, expected.security);

  // Browsing from Objects down to the items.
  const objects = await browseNames(session, "ns=0;i=85");
  const root = objects.find((r) => r.browseName.name === "KVEL.QL");
  check(root, "KVEL.QL under Objects");
  check(objects.some((r) => r.nodeId.toString() === "ns=0;i=2253"), "Server under Objects");
  const found = [];
  for (const point of await browseNames(session, root.nodeId)) {
    for (const device of await browseNames(session, point.nodeId)) {
      if (device.browseName.name === "Диагностика") continue;  // the line's counters, not items
      for (const item of await browseNames(session, device.nodeId)) {
        if (item.nodeClass === 2) found.push({ nodeId: item.nodeId.toString(), name: item.browseName.name, type: item.typeDefinition.toString(), path: [point.browseName.name, device.browseName.name] });
      }
    }
  }
  check(found.length === expected.items.length, `found ${found.length} items, expected ${expected.items.length}`);
  for (const item of expected.items) {
    // "point(port).device(type №n).parameter": the folders and the name of the item.
    const parts = item.id.split(").");
    item.name = parts[2];
    item.folders = [`${parts[0]})`, `${parts[1]})`];
    const match = found.find((f) => f.nodeId === `ns=1;s=${item.id}`);
    check(match, `item ${item.id} browsed`);
    check(match.name === item.name, `browse name of ${item.id}: ${match.name}`);
    check(match.type === "ns=0;i=2365", `type of ${item.id}: ${match.type}`);
    check(JSON.stringify(match.path) === JSON.stringify(item.folders), `folders of ${item.id}: ${match.path}`);
  }

  // A path by browse names leads to the same node.
  const first = expected.items[0];
  const escape = (name) => name.replace(/[&/.<>:#!]/g, "&$&");
  const path = ["KVEL.QL", ...first.folders, first.name].map((n) => `/1:${escape(n)}`).join("");
  const translated = await session.translateBrowsePath(makeBrowsePath("ns=0;i=85", path));
  check(translated.statusCode.isGood() && translated.targets[0].targetId.toString() === `ns=1;s=${first.id}`, "translated browse path");

  // Values, status codes and time stamps as the store has them.
  const values = await session.read(expected.items.map((i) => ({ nodeId: `ns=1;s=${i.id}`, attributeId: AttributeIds.Value })), 0);
  expected.items.forEach((item, k) => {
    const dv = values[k];
    check(dv.statusCode.value === item.status, `status of ${item.id}: ${dv.statusCode.toString()}`);
    check(dv.value.dataType === DataType.Float && (item.value === undefined || Math.abs(dv.value.value - item.value) < 1e-6),
      `value of ${item.id}: ${dv.value.value}`);
    const timeMs = item.timeMs === undefined ? Date.now() : item.timeMs;
    const slackMs = item.timeMs === undefined ? 60000 : 0;
    check(dv.sourceTimestamp && Math.abs(dv.sourceTimestamp.getTime() - timeMs) <= slackMs, `time of ${item.id}: ${dv.sourceTimestamp}`);
  });
  const dataType = await session.read({ nodeId: `ns=1;s=${first.id}`, attributeId: AttributeIds.DataType });
  check(dataType.value.value.toString() === "ns=0;i=10", "items are Float");

  // The server's own nodes.
  const status = await session.read([
    { nodeId: "ns=0;i=2259", attributeId: AttributeIds.Value },
    { nodeId: "ns=0;i=2263", attributeId: AttributeIds.Value },
    { nodeId: "ns=0;i=2261", attributeId: AttributeIds.Value },
    { nodeId: "ns=0;i=2264", attributeId: AttributeIds.Value },
    { nodeId: "ns=0;i=2255", attributeId: AttributeIds.Value },
    { nodeId: "ns=0;i=2256", attributeId: AttributeIds.Value },
  ]);
  check(status[0].value.value === 0, "State Running");
  check(status[1].value.value === "HALVEK", "ManufacturerName");
  check(status[2].value.value === "KVEL QUORRALINK", "ProductName");
  check(status[3].value.value === expected.version, `SoftwareVersion ${status[3].value.value}`);
  check(status[4].value.value.length === 2, "NamespaceArray");
  check(status[5].value.value.buildInfo.manufacturerName === "HALVEK", "ServerStatus structure");
  const buildDate = status[5].value.value.buildInfo.buildDate.getTime();
  check(buildDate < status[5].value.value.startTime.getTime(), `BuildDate ${new Date(buildDate).toISOString()} is the build's`);

  // What generic clients read at connect: capabilities with the limits enforced, diagnostics off.
  const capabilities = await session.read([2269, 2271, 2272, 2735, 11705, 11714, 2294, 7612].map(
    (i) => ({ nodeId: `ns=0;i=${i}`, attributeId: AttributeIds.Value })));
  capabilities.forEach((dv, k) => check(dv.statusCode.isGood(), `capability ${k}: ${dv.statusCode.toString()}`));
  const [profiles, locales, sampleRate, continuationPoints, perRead, perMonitor, diagnostics, stateNames] =
    capabilities.map((dv) => dv.value.value);
  check(profiles.length > 0 && locales.includes("ru-RU"), `profiles ${profiles}, locales ${locales}`);
  check(sampleRate === expected.limits.minSamplingIntervalMs, `MinSupportedSampleRate ${sampleRate}`);
  check(continuationPoints === expected.limits.continuationPoints, `MaxBrowseContinuationPoints ${continuationPoints}`);
  check(perRead === expected.limits.operationsPerRequest && perMonitor === perRead, `OperationLimits ${perRead} ${perMonitor}`);
  check(diagnostics === false, "ServerDiagnostics switched off");
  check(stateNames[4].text === "Shutdown", `ServerState names ${stateNames.map((t) => t.text)}`);

  // Writing is refused.
  const written = await session.write({ nodeId: `ns=1;s=${first.id}`, attributeId: AttributeIds.Value, value: { value: { dataType: DataType.Float, value: 1 } } });
  check(written.value === StatusCodes.BadNotWritable.value, `write: ${written.toString()}`);

  // A value that has just reached the store is read at once, not after the next publication.
  await ask("fresh");
  const freshItem = expected.items[expected.fresh.index];
  const fresh = await session.read({ nodeId: `ns=1;s=${freshItem.id}`, attributeId: AttributeIds.Value }, 0);
  check(Math.abs(fresh.value.value - expected.fresh.value) < 1e-6, `fresh value of ${freshItem.id}: ${fresh.value.value}`);

  // Subscriptions: changes, a silent device, the shutdown.
  const subscription = ClientSubscription.create(session, {
    requestedPublishingInterval: 100, requestedLifetimeCount: 600, requestedMaxKeepAliveCount: 10,
    maxNotificationsPerPublish: 1000, publishingEnabled: true, priority: 1,
  });
  await new Promise((resolve) => subscription.on("started", resolve));
  const monitor = (nodeId) => ClientMonitoredItem.create(subscription, { nodeId, attributeId: AttributeIds.Value },
    { samplingInterval: 100, discardOldest: true, queueSize: 10 }, TimestampsToReturn.Both);
  const items = expected.items.map((i) => monitor(`ns=1;s=${i.id}`));
  const state = monitor("ns=0;i=2259");
  const reason = monitor("ns=0;i=2993");
  const initial = await Promise.all(items.map((m) => waitFor(m, () => true, "initial value")));
  // As monitoredItem.modify sends it: no filter at all.
  const modified = await items[0].modify({ samplingInterval: 200, queueSize: 5 });
  check(modified.statusCode.isGood() && modified.revisedQueueSize === 5 && modified.revisedSamplingInterval === 200,
    `modify: ${modified.statusCode.toString()} ${modified.revisedQueueSize} ${modified.revisedSamplingInterval}`);

  const changedValue = expected.changedValue === undefined
    ? (dv) => dv.value.value !== initial[0].value.value
    : (dv) => Math.abs(dv.value.value - expected.changedValue) < 1e-6;
  const changed = waitFor(items[0], changedValue, "changed value");
  await ask("change");
  await changed;

  const silent = expected.items.map((item, k) => (item.silences ? waitFor(items[k], (dv) => dv.statusCode.value === StatusCodes.BadNoCommunication.value, `silent ${item.id}`) : null)).filter(Boolean);
  await ask("silence");
  await Promise.all(silent);

  const shutDown = waitFor(state, (dv) => dv.value.value === 4, "State Shutdown");
  const said = waitFor(reason, (dv) => dv.value.value && dv.value.value.text === expected.shutdownReason, "ShutdownReason");
  await ask("shutdown");
  await Promise.all([shutDown, said]);
  process.stdout.write("ok\n");
  process.exit(0);
}

main().catch((error) => fail(error && error.stack ? error.stack : String(error)));
