// Subscribes, as a plant's SCADA would, to the first item of every device under KVEL.QL and
// prints one line per notification: "<monotonic ms> <device index> <value>", the time read on
// the monotonic clock the gauge simulator records its requests on (process.hrtime). Ends after
// the given seconds.
//   node latency.js URL SECONDS SAMPLING_MS
"use strict";
const { OPCUAClient, AttributeIds, ClientSubscription, ClientMonitoredItem, TimestampsToReturn, MessageSecurityMode, SecurityPolicy } = require("node-opcua-client");

const [url, secondsText, samplingText] = process.argv.slice(2);
const sampling = Number(samplingText);
console.log = console.info = console.warn = console.error;

async function children(session, nodeId) {
  const result = await session.browse(nodeId);
  return result.references;
}

async function main() {
  const client = OPCUAClient.create({ endpointMustExist: false, securityMode: MessageSecurityMode.None, securityPolicy: SecurityPolicy.None, connectionStrategy: { maxRetry: 20, initialDelay: 250 } });
  await client.connect(url);
  const session = await client.createSession();
  const root = (await children(session, "ns=0;i=85")).find((r) => r.browseName.name === "KVEL.QL");
  const firstItems = [];
  for (const point of await children(session, root.nodeId))
    for (const device of await children(session, point.nodeId)) {
      const items = (await children(session, device.nodeId)).filter((r) => r.nodeClass === 2);
      if (items.length && device.browseName.name !== "Диагностика") firstItems.push(items[0].nodeId);
    }
  const subscription = ClientSubscription.create(session, {
    requestedPublishingInterval: sampling, requestedLifetimeCount: 600, requestedMaxKeepAliveCount: 20,
    maxNotificationsPerPublish: 0, publishingEnabled: true, priority: 1,
  });
  firstItems.forEach((nodeId, index) => {
    const item = ClientMonitoredItem.create(subscription, { nodeId, attributeId: AttributeIds.Value },
      { samplingInterval: sampling, discardOldest: true, queueSize: 10 }, TimestampsToReturn.Both);
    item.on("changed", (dv) => {
      const ms = Number(process.hrtime.bigint()) / 1e6;
      process.stdout.write(`${ms.toFixed(3)} ${index} ${dv.value.value}\n`);
    });
  });
  await new Promise((resolve) => setTimeout(resolve, Number(secondsText) * 1000));
  await subscription.terminate();
  await session.close();
  await client.disconnect();
  process.exit(0);
}

main().catch((error) => {
  process.stderr.write(`FAILED: ${error && error.stack ? error.stack : String(error)}\n`);
  process.exit(1);
});
