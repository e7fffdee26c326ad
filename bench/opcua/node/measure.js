// One measurement against one server: reads per second of all the items in one Read, and the
// time from a value's change (its source time stamp) to the client's notification.
// Usage: node measure.js <url> <item ids as JSON> <seconds> [security as JSON]. Prints one JSON
// line. The security, when given: { policy, mode, certificateFile, privateKeyFile, pkiFolder }.
"use strict";
// node-opcua logs its warnings with console.log, and they may come at any moment: stdout is ours.
console.log = console.info = console.warn = console.error;
const { OPCUAClient, AttributeIds, TimestampsToReturn, MessageSecurityMode, SecurityPolicy } = require("node-opcua-client");

const [url, idsJson, secondsText, securityJson] = process.argv.slice(2);
const ids = JSON.parse(idsJson);
const seconds = Number(secondsText);

// A store of the client's own that accepts the server's certificate: the benchmark trusts both ends.
async function acceptingCertificateManager(rootFolder) {
  const { OPCUACertificateManager } = require("node-opcua-certificate-manager");
  const manager = new OPCUACertificateManager({ rootFolder, automaticallyAcceptUnknownCertificate: true });
  await manager.initialize();
  return manager;
}

async function main() {
  const security = securityJson ? JSON.parse(securityJson) : null;
  const secureOptions = security ? {
    securityMode: MessageSecurityMode[security.mode], securityPolicy: security.policy,
    certificateFile: security.certificateFile, privateKeyFile: security.privateKeyFile,
    clientCertificateManager: await acceptingCertificateManager(security.pkiFolder),
  } : { securityMode: MessageSecurityMode.None, securityPolicy: SecurityPolicy.None };
  const client = OPCUAClient.create({
    endpointMustExist: false, ...secureOptions,
    connectionStrategy: { maxRetry: 3, initialDelay: 200 }, keepSessionAlive: false,
  });
  await client.connect(url);
  const session = await client.createSession();
  const nodes = ids.map((id) => ({ nodeId: `ns=1;s=${id}`, attributeId: AttributeIds.Value }));

  let reads = 0;
  const readUntil = Date.now() + seconds * 1000;
  while (Date.now() < readUntil) {
    const values = await session.read(nodes);
    if (values.length !== ids.length) throw new Error("short read");
    ++reads;
  }
  const readSeconds = seconds;

  const subscription = await session.createSubscription2({
    requestedPublishingInterval: 50, requestedLifetimeCount: 1000, requestedMaxKeepAliveCount: 20,
    maxNotificationsPerPublish: 0, publishingEnabled: true, priority: 1,
  });
  const group = await subscription.monitorItems(nodes, { samplingInterval: 0, discardOldest: true, queueSize: 1 }, TimestampsToReturn.Both);
  const latencies = [];
  // Changes from a second on, when the initial values have passed.
  const from = Date.now() + 1000;
  group.on("changed", (item, dataValue) => {
    const changed = dataValue.sourceTimestamp ? dataValue.sourceTimestamp.getTime() : 0;
    if (changed >= from) latencies.push(Date.now() - changed);
  });
  await new Promise((resolve) => setTimeout(resolve, 1000 + seconds * 1000));
  latencies.sort((a, b) => a - b);
  const at = (q) => (latencies.length ? latencies[Math.min(latencies.length - 1, Math.floor(q * latencies.length))] : -1);
  process.stdout.write(JSON.stringify({ readsPerSecond: reads / readSeconds, notifications: latencies.length, latencyMedianMs: at(0.5), latencyP95Ms: at(0.95) }) + "\n");
  await subscription.terminate();
  await session.close();
  await client.disconnect();
}

main().then(() => process.exit(0), (error) => { process.stderr.write(String(error && error.stack || error) + "\n"); process.exit(1); });
