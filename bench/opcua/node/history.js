// Times history reads through an endpoint as a trend client draws them, each from the request to
// the last value in the client, and checks every value against what the loader wrote: one
// item's day raw (following continuation points) and processed at one minute, warm (the best of
// a few runs) and cold (the median of a few, each after "need:cold" on stdout was answered with
// "done:cold"), and a trend of many items' days raw in one request, each answer carrying on with
// the points of the items not yet done. Prints one JSON line of figures.
"use strict";
console.log = console.info = console.warn = console.error;
const readline = require("readline");
const {
  OPCUAClient, MessageSecurityMode, SecurityPolicy, TimestampsToReturn, HistoryReadRequest, ReadRawModifiedDetails,
  ReadProcessedDetails,
} = require("node-opcua-client");

const [url, setupJson] = process.argv.slice(2);
const setup = JSON.parse(setupJson);
const AVERAGE = "ns=0;i=2342";
const start = new Date(setup.startMs);
const end = new Date(setup.startMs + setup.cycles * setup.stepMs);
const raw = new ReadRawModifiedDetails({
  isReadModified: false, startTime: start, endTime: end, numValuesPerNode: 0, returnBounds: false,
});
const processed = new ReadProcessedDetails({
  startTime: start, endTime: end, processingInterval: setup.intervalMs, aggregateType: [AVERAGE],
});

const input = readline.createInterface({ input: process.stdin });
function cold() {
  process.stdout.write("need:cold\n");
  return new Promise((resolve) => input.once("line", resolve));
}
function fail(message) {
  process.stderr.write(`FAILED: ${message}\n`);
  process.exit(1);
}

const loaded = (parameter, cycle) => ((cycle * setup.parameters + parameter) % 997) * 0.25;

// Every row of the day, as loaded, in order.
function checkRaw(parameter, values) {
  if (values.length !== setup.cycles) fail(`parameter ${parameter}: ${values.length} rows`);
  values.forEach((dv, cycle) => {
    const ms = setup.startMs + cycle * setup.stepMs;
    if (dv.sourceTimestamp.getTime() !== ms || dv.value.value !== Math.fround(loaded(parameter, cycle)))
      fail(`parameter ${parameter}, row ${cycle}: ${dv.sourceTimestamp.toISOString()} ${dv.value.value}`);
  });
}

function checkAverages(parameter, values) {
  const perInterval = setup.intervalMs / setup.stepMs;
  if (values.length !== setup.cycles / perInterval) fail(`${values.length} intervals`);
  values.forEach((dv, i) => {
    let sum = 0;
    for (let c = i * perInterval; c < (i + 1) * perInterval; ++c) sum += loaded(parameter, c);
    const want = sum / perInterval;
    if (Math.abs(dv.value.value - want) > 1e-9 * Math.max(1, want)) fail(`interval ${i}: ${dv.value.value} != ${want}`);
  });
}

// The nodes' values, every answer carrying on with the points of the nodes not yet done.
async function readNodes(session, details, nodes) {
  const values = nodes.map(() => []);
  let open = nodes.map((nodeId, index) => ({ index, point: null }));
  let answers = 0;
  while (open.length) {
    const response = await session.historyRead(new HistoryReadRequest({
      historyReadDetails: details, releaseContinuationPoints: false, timestampsToReturn: TimestampsToReturn.Source,
      nodesToRead: open.map(({ index, point }) => ({ nodeId: nodes[index], continuationPoint: point })),
    }));
    ++answers;
    const next = [];
    response.results.forEach((result, k) => {
      const { index } = open[k];
      if (!result.statusCode.isGood()) fail(`answer ${answers}, node ${index}: ${result.statusCode.toString()}`);
      values[index].push(...(result.historyData?.dataValues || []));
      if (result.continuationPoint && result.continuationPoint.length) next.push({ index, point: result.continuationPoint });
    });
    open = next;
  }
  return { values, answers };
}

async function timed(read) {
  const started = process.hrtime.bigint();
  const result = await read();
  return { ms: Number(process.hrtime.bigint() - started) / 1e6, result };
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

// Warm best and cold median of one read; `check` looks at its result.
async function measure(read, check, runs, coldRuns) {
  const warm = [];
  const colds = [];
  let last;
  for (let i = 0; i < runs; ++i) {
    const run = await timed(read);
    check(run.result);
    warm.push(run.ms);
    last = run.result;
  }
  for (let i = 0; i < coldRuns; ++i) {
    await cold();
    const run = await timed(read);
    check(run.result);
    colds.push(run.ms);
  }
  return { warm: Math.min(...warm), cold: colds.length ? median(colds) : 0, last };
}

async function main() {
  const client = OPCUAClient.create({
    endpointMustExist: false, securityMode: MessageSecurityMode.None, securityPolicy: SecurityPolicy.None,
    connectionStrategy: { maxRetry: 0 }, keepSessionAlive: false,
  });
  await client.connect(url);
  const session = await client.createSession();
  const item = setup.trend[0];
  const one = await measure(() => readNodes(session, raw, [item.node]), (r) => checkRaw(item.parameter, r.values[0]),
                            setup.runs, setup.coldRuns);
  const average = await measure(() => readNodes(session, processed, [item.node]),
                                (r) => checkAverages(item.parameter, r.values[0]), setup.runs, setup.coldRuns);
  const nodes = setup.trend.map((t) => t.node);
  const trend = await measure(() => readNodes(session, raw, nodes),
                              (r) => setup.trend.forEach((t, i) => checkRaw(t.parameter, r.values[i])), 2, 1);
  await session.close();
  await client.disconnect();
  process.stdout.write(JSON.stringify({
    raw_warm_ms: one.warm, raw_cold_ms: one.cold, raw_answers: one.last.answers,
    processed_warm_ms: average.warm, processed_cold_ms: average.cold,
    trend_items: nodes.length, trend_warm_ms: trend.warm, trend_cold_ms: trend.cold, trend_answers: trend.last.answers,
  }) + "\n");
  process.exit(0);
}

main().catch((error) => fail(error.stack || String(error)));
