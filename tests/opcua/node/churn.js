// A client that keeps the endpoint busy across the server's stops and starts: it connects,
// reads every item, subscribes to them and reads their history in a loop; when the server goes
// away it connects again. Runs until it is killed.
// Usage: node churn.js <url>. The items are found by browsing. Prints "session" for every session it opened
// and "history" for every history read answered, one a line.
"use strict";
// node-opcua logs its warnings with console.log, and they may come at any moment: stdout is ours.
console.log = console.info = console.warn = console.error = () => {};
const {
  OPCUAClient, AttributeIds, TimestampsToReturn, MessageSecurityMode, SecurityPolicy,
  HistoryReadRequest, ReadRawModifiedDetails,
} = require("node-opcua-client");

const [url] = process.argv.slice(2);
const OBJECTS_FOLDER = "ns=0;i=85";
const VARIABLE = 2;
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function historyRead(session, nodeId) {
  const now = Date.now();
  const response = await session.historyRead(new HistoryReadRequest({
    historyReadDetails: new ReadRawModifiedDetails({
      isReadModified: false, startTime: new Date(now - 3600 * 1000), endTime: new Date(now),
      numValuesPerNode: 0, returnBounds: false,
    }),
    nodesToRead: [{ nodeId }],
    timestampsToReturn: TimestampsToReturn.Source,
  }));
  process.stdout.write("history\n");
  return response;
}

// The item variables of the server's own namespace, below the Objects folder.
async function itemsOf(session) {
  const items = [];
  let level = [OBJECTS_FOLDER];
  for (let depth = 0; depth < 5 && level.length; ++depth) {
    const results = await session.browse(level);
    level = [];
    for (const result of results) {
      for (const reference of result.references || []) {
        if (!reference.isForward || reference.nodeId.namespace !== 1) continue;
        if (reference.nodeClass === VARIABLE) items.push(reference.nodeId.toString());
        else level.push(reference.nodeId.toString());
      }
    }
  }
  return items;
}

async function oneSession() {
  const client = OPCUAClient.create({
    endpointMustExist: false, securityMode: MessageSecurityMode.None, securityPolicy: SecurityPolicy.None,
    connectionStrategy: { maxRetry: 0, initialDelay: 50, maxDelay: 50 }, keepSessionAlive: false,
    requestedSessionTimeout: 10000,
  });
  try {
    await client.connect(url);
    const session = await client.createSession();
    process.stdout.write("session\n");
    const nodes = await itemsOf(session);
    if (!nodes.length) throw new Error("no items yet");
    const subscription = await session.createSubscription2({
      requestedPublishingInterval: 100, requestedLifetimeCount: 100, requestedMaxKeepAliveCount: 10,
      maxNotificationsPerPublish: 0, publishingEnabled: true, priority: 1,
    });
    await subscription.monitorItems(nodes.map((nodeId) => ({ nodeId, attributeId: AttributeIds.Value })),
      { samplingInterval: 100, discardOldest: true, queueSize: 1 }, TimestampsToReturn.Both);
    for (let round = 0; ; ++round) {
      await session.read(nodes.map((nodeId) => ({ nodeId, attributeId: AttributeIds.Value })));
      await historyRead(session, nodes[round % nodes.length]);
    }
  } catch (error) {
    // The server stopped or is not up yet: start over.
  } finally {
    client.disconnect().catch(() => {});
  }
}

async function main() {
  for (;;) {
    await oneSession();
    await pause(50);
  }
}

main();
