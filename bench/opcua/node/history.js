// Times one item's history read through an endpoint, as a trend client draws it: from the
// request to the last value in the client, raw (following continuation points) and processed.
// Prints one JSON line of figures, the best of a few runs of each.
"use strict";
console.log = console.info = console.warn = console.error;
const {
  OPCUAClient, MessageSecurityMode, SecurityPolicy, TimestampsToReturn, HistoryReadRequest, ReadRawModifiedDetails,
  ReadProcessedDetails,
} = require("node-opcua-client");

const [url, nodeId, startMs, endMs, intervalMs, runs] = process.argv.slice(2);
const AVERAGE = "ns=0;i=2342";

async function readAll(session, details) {
  let continuationPoint = null;
  let count = 0;
  for (;;) {
    const response = await session.historyRead(new HistoryReadRequest({
      historyReadDetails: details, nodesToRead: [{ nodeId, continuationPoint }], releaseContinuationPoints: false,
      timestampsToReturn: TimestampsToReturn.Source,
    }));
    const result = response.results[0];
    if (!result.statusCode.isGood()) throw new Error(result.statusCode.toString());
    count += result.historyData.dataValues.length;
    continuationPoint = result.continuationPoint;
    if (!continuationPoint || !continuationPoint.length) return count;
  }
}

async function best(session, details) {
  let ms = Infinity;
  let values = 0;
  for (let i = 0; i < Number(runs); ++i) {
    const started = process.hrtime.bigint();
    values = await readAll(session, details);
    ms = Math.min(ms, Number(process.hrtime.bigint() - started) / 1e6);
  }
  return { ms, values };
}

async function main() {
  const client = OPCUAClient.create({
    endpointMustExist: false, securityMode: MessageSecurityMode.None, securityPolicy: SecurityPolicy.None,
    connectionStrategy: { maxRetry: 0 }, keepSessionAlive: false,
  });
  await client.connect(url);
  const session = await client.createSession();
  const start = new Date(Number(startMs));
  const end = new Date(Number(endMs));
  const raw = await best(session, new ReadRawModifiedDetails({
    isReadModified: false, startTime: start, endTime: end, numValuesPerNode: 0, returnBounds: false,
  }));
  const processed = await best(session, new ReadProcessedDetails({
    startTime: start, endTime: end, processingInterval: Number(intervalMs), aggregateType: [AVERAGE],
  }));
  await session.close();
  await client.disconnect();
  process.stdout.write(JSON.stringify({ rawMs: raw.ms, rawValues: raw.values, processedMs: processed.ms,
                                        processedValues: processed.values }) + "\n");
  process.exit(0);
}

main().catch((error) => { process.stderr.write(`${error.stack || error}\n`); process.exit(1); });
