// Reads items' history through the endpoint as a plant's trend client would, and checks it
// against the archive rows the test program read with isql-fb: one item every way a read can be
// asked, or, given a trend file, a hundred items in one request. Asks for the archive to be
// removed ("need:remove") or for the server's clock to move on ("need:later") on stdout and
// waits for "done:" of it. Exits 0 when every check held.
"use strict";
// node-opcua logs its warnings with console.log, and they may come at any moment: stdout is ours.
console.log = console.info = console.warn = console.error;
const readline = require("readline");
const {
  OPCUAClient, AttributeIds, TimestampsToReturn, StatusCodes, MessageSecurityMode, SecurityPolicy,
  HistoryReadRequest, ReadRawModifiedDetails, ReadProcessedDetails,
} = require("node-opcua-client");

const [url, expectedJson] = process.argv.slice(2);
const e = JSON.parse(expectedJson);
const NO_VALUE = 9999999;
const AGGREGATES = { Average: 2342, Minimum: 2346, Maximum: 2347, Count: 2352, Start: 2357, End: 2358 };
const UNCERTAIN_SUBNORMAL = 0x40a40000;

const input = readline.createInterface({ input: process.stdin });
function ask(what) {
  process.stdout.write(`need:${what}\n`);
  return new Promise((resolve) => input.once("line", (line) => (line === `done:${what}` ? resolve() : fail(line))));
}
function fail(message) {
  process.stderr.write(`FAILED: ${message}\n`);
  process.exit(1);
}
function check(condition, message) { if (!condition) fail(message); }
const code = (statusCode) => statusCode.value >>> 0;
const main16 = (statusCode) => (statusCode.value & 0xffff0000) >>> 0;

let session;
async function historyRead(details, node, continuationPoint, release) {
  const response = await session.historyRead(new HistoryReadRequest({
    historyReadDetails: details,
    nodesToRead: [{ nodeId: node, continuationPoint: continuationPoint || null }],
    releaseContinuationPoints: !!release,
    timestampsToReturn: TimestampsToReturn.Source,
  }));
  return response.results[0];
}
const rawDetails = (start, end, numValuesPerNode, returnBounds) => new ReadRawModifiedDetails({
  isReadModified: false, startTime: start === null ? null : new Date(start), endTime: end === null ? null : new Date(end),
  numValuesPerNode, returnBounds,
});

// Every answer of one read, following continuation points to the end.
async function readAll(details, node) {
  let result = await historyRead(details, node);
  const values = [...(result.historyData?.dataValues || [])];
  let answers = 1;
  while (result.continuationPoint && result.continuationPoint.length) {
    check(result.statusCode.isGood(), `page ${answers}: ${result.statusCode.toString()}`);
    result = await historyRead(details, node, result.continuationPoint);
    values.push(...(result.historyData?.dataValues || []));
    answers++;
  }
  return { status: result.statusCode, values, answers };
}

function sameRows(what, values, rows) {
  check(values.length === rows.length, `${what}: ${values.length} values, expected ${rows.length}`);
  rows.forEach(([ms, v], i) => {
    const dv = values[i];
    check(dv.sourceTimestamp && dv.sourceTimestamp.getTime() === ms, `${what} [${i}]: time ${dv.sourceTimestamp?.toISOString()} != ${new Date(ms).toISOString()}`);
    if (v === NO_VALUE) check(code(dv.statusCode) === StatusCodes.BadNoCommunication.value, `${what} [${i}]: ${dv.statusCode.toString()}`);
    else check(dv.statusCode.isGood() && dv.value.value === Math.fround(v), `${what} [${i}]: ${dv.value.value} != ${v}`);
  });
}

async function rawCases() {
  const rows = e.full.rows;
  const t0 = rows[0][0];
  const at = (k) => t0 + k * e.stepMs;
  const last = rows[rows.length - 1][0];
  const cases = [
    { what: "forward, all at once", start: at(0), end: last + 1, n: 0, rows: rows },
    { what: "open end", start: at(20), end: null, n: 1000, rows: rows.filter(([ms]) => ms >= at(20)) },
    { what: "open start", start: null, end: at(10), n: 1000, rows: rows.filter(([ms]) => ms <= at(10)).reverse() },
    { what: "reverse", start: at(10), end: at(0), n: 1000, rows: rows.filter(([ms]) => ms <= at(10) && ms > at(0)).reverse() },
    { what: "one value an answer", start: at(0), end: last + 1, n: 1, rows: rows, answers: rows.length },
    { what: "1000 an answer", start: at(0), end: last + 1, n: 1000, rows: rows, answers: 1 },
    { what: "bounds", start: at(2) + 100, end: at(5) + 100, n: 0, bounds: true,
      rows: rows.filter(([ms]) => ms >= at(2) && ms <= at(6)) },
    { what: "bounds, one value an answer", start: at(2) + 100, end: at(5) + 100, n: 1, bounds: true,
      rows: rows.filter(([ms]) => ms >= at(2) && ms <= at(6)), answers: 5 },
  ];
  for (const c of cases) {
    const got = await readAll(rawDetails(c.start, c.end, c.n, !!c.bounds), e.full.node);
    check(got.status.isGood(), `${c.what}: ${got.status.toString()}`);
    sameRows(c.what, got.values, c.rows);
    if (c.answers) check(got.answers === c.answers, `${c.what}: ${got.answers} answers`);
  }
  const bad = await readAll(rawDetails(e.bad.rows[0][0], e.bad.rows[e.bad.rows.length - 1][0] + 1, 0, false), e.bad.node);
  sameRows("only no-value rows", bad.values, e.bad.rows);
  const none = await readAll(rawDetails(t0, last + 1, 0, false), e.empty.node);
  check(code(none.status) === StatusCodes.GoodNoData.value && none.values.length === 0, `empty: ${none.status.toString()}`);
  const later = await readAll(rawDetails(last + 3600000, last + 7200000, 0, true), e.full.node);
  check(code(later.status) === StatusCodes.GoodNoData.value, `empty interval: ${later.status.toString()}`);
}

function expectedIntervals(name, rows, start, end, interval) {
  const out = [];
  for (let from = start; from < end; from += interval) {
    const to = Math.min(end, from + interval);
    const inside = rows.filter(([ms]) => ms >= from && ms < to);
    const good = inside.filter(([, v]) => v !== NO_VALUE);
    const badCount = inside.length - good.length;
    const status = badCount ? UNCERTAIN_SUBNORMAL : 0;
    if (name === "Count") { out.push({ value: good.length, ms: from, status }); continue; }
    if (!good.length) { out.push({ status: StatusCodes.BadNoData.value, ms: from }); continue; }
    const values = good.map(([, v]) => v);
    const pick = {
      Average: () => ({ value: values.reduce((a, b) => a + b, 0) / values.length, ms: from }),
      Minimum: () => { const m = Math.min(...values); return { value: m, ms: good.find(([, v]) => v === m)[0] }; },
      Maximum: () => { const m = Math.max(...values); return { value: m, ms: good.find(([, v]) => v === m)[0] }; },
      Start: () => ({ value: good[0][1], ms: good[0][0] }),
      End: () => ({ value: good[good.length - 1][1], ms: good[good.length - 1][0] }),
    }[name]();
    out.push({ ...pick, status });
  }
  return out;
}

async function processedCases() {
  const rows = e.full.rows;
  const start = rows[0][0];
  const end = rows[rows.length - 1][0] + 1;
  for (const name of Object.keys(AGGREGATES)) {
    for (const interval of [e.intervalMs, 0]) {
      const what = `${name} at ${interval} ms`;
      const details = new ReadProcessedDetails({
        startTime: new Date(start), endTime: new Date(end), processingInterval: interval,
        aggregateType: [`ns=0;i=${AGGREGATES[name]}`],
      });
      const got = await readAll(details, e.full.node);
      check(got.status.isGood(), `${what}: ${got.status.toString()}`);
      const expected = expectedIntervals(name, rows, start, end, interval || end - start);
      check(got.values.length === expected.length, `${what}: ${got.values.length} intervals, expected ${expected.length}`);
      expected.forEach((x, i) => {
        const dv = got.values[i];
        check(main16(dv.statusCode) === x.status, `${what} [${i}]: ${dv.statusCode.toString()}`);
        check(dv.sourceTimestamp.getTime() === x.ms, `${what} [${i}]: time ${dv.sourceTimestamp.toISOString()}`);
        if (x.value === undefined) return;
        const v = dv.value.value;
        const want = name === "Average" || name === "Count" ? x.value : Math.fround(x.value);
        check(Math.abs(v - want) <= 1e-9 * Math.max(1, Math.abs(want)), `${what} [${i}]: ${v} != ${want}`);
      });
    }
  }
  const onlyBad = await readAll(new ReadProcessedDetails({
    startTime: new Date(e.bad.rows[0][0]), endTime: new Date(e.bad.rows[e.bad.rows.length - 1][0] + 1),
    processingInterval: 0, aggregateType: [`ns=0;i=${AGGREGATES.Average}`],
  }), e.bad.node);
  check(onlyBad.values.length === 1 && code(onlyBad.values[0].statusCode) === StatusCodes.BadNoData.value,
        `only no-value rows: ${onlyBad.values[0]?.statusCode.toString()}`);
}

async function continuationCases() {
  const rows = e.full.rows;
  const details = rawDetails(rows[0][0], rows[rows.length - 1][0] + 1, 1, false);
  const first = await historyRead(details, e.full.node);
  check(first.continuationPoint && first.continuationPoint.length, "a continuation point");
  const released = await historyRead(details, e.full.node, first.continuationPoint, true);
  check(released.statusCode.isGood(), `release: ${released.statusCode.toString()}`);
  const again = await historyRead(details, e.full.node, first.continuationPoint);
  check(code(again.statusCode) === StatusCodes.BadContinuationPointInvalid.value, `released point: ${again.statusCode.toString()}`);
  const kept = [];
  for (let i = 0; i < e.maxContinuationPoints; ++i) {
    const result = await historyRead(details, e.full.node);
    check(result.continuationPoint && result.continuationPoint.length, `continuation point ${i + 1}`);
    kept.push(result.continuationPoint);
  }
  const beyond = await historyRead(details, e.full.node);
  check(code(beyond.statusCode) === StatusCodes.BadNoContinuationPoints.value, `beyond the limit: ${beyond.statusCode.toString()}`);
  for (const point of kept.slice(1)) await historyRead(details, e.full.node, point, true);
  return kept[0];
}

// A hundred items in one request, each past its share of an answer, followed to the end the
// way a SCADA trend does: every answer carries on with the points of the items not yet done.
async function trendCases() {
  const items = JSON.parse(require("fs").readFileSync(e.trendFile, "utf8"));
  const capability = await session.read({ nodeId: "ns=0;i=2737", attributeId: AttributeIds.Value });
  check(capability.value.value === e.maxContinuationPoints, `MaxHistoryContinuationPoints: ${capability.value.value}`);
  const start = Math.min(...items.map((item) => item.rows[0][0]));
  const end = Math.max(...items.map((item) => item.rows[item.rows.length - 1][0])) + 1;
  const details = rawDetails(start, end, 0, false);
  // `open`: the items asked for, each with its continuation point or none; results in its order.
  const read = async (open, release) => (await session.historyRead(new HistoryReadRequest({
    historyReadDetails: details, releaseContinuationPoints: !!release, timestampsToReturn: TimestampsToReturn.Source,
    nodesToRead: open.map(({ index, point }) => ({ nodeId: items[index].node, continuationPoint: point })),
  }))).results;
  const everyItem = () => items.map((_, index) => ({ index, point: null }));

  const values = items.map(() => []);
  let open = everyItem();
  for (let answer = 1; open.length; ++answer) {
    const results = await read(open);
    const next = [];
    let total = 0;
    results.forEach((result, k) => {
      const { index } = open[k];
      check(result.statusCode.isGood(), `answer ${answer}, item ${index}: ${result.statusCode.toString()}`);
      const got = result.historyData?.dataValues || [];
      const point = result.continuationPoint;
      // Values now, or only a point where the answer ran out of time; either way a point.
      if (answer === 1) check(point && point.length, `item ${index}: no continuation point in the first answer`);
      check(got.length <= Math.floor(e.maxRequestValues / open.length), `answer ${answer}, item ${index}: ${got.length} values, more than its share`);
      total += got.length;
      values[index].push(...got);
      if (point && point.length) next.push({ index, point });
    });
    check(total <= e.maxRequestValues, `answer ${answer}: ${total} values, more than one answer holds`);
    open = next;
  }
  items.forEach((item, index) => sameRows(`item ${index}`, values[index], item.rows));

  const pointsOf = (results, what) => results.map((result, index) => {
    check(result.statusCode.isGood() && result.continuationPoint && result.continuationPoint.length,
          `${what}, item ${index}: ${result.statusCode.toString()}`);
    return { index, point: result.continuationPoint };
  });
  const released = await read(pointsOf(await read(everyItem()), "a second trend"), true);
  released.forEach((result, index) => check(result.statusCode.isGood(), `release ${index}: ${result.statusCode.toString()}`));
  // The released points gave their slots back; these are abandoned.
  const abandoned = pointsOf(await read(everyItem()), "after the release");
  const crowded = await read(everyItem());
  const refused = crowded.filter((result) => code(result.statusCode) === StatusCodes.BadNoContinuationPoints.value);
  check(refused.length === 2 * items.length - e.maxContinuationPoints, `${refused.length} refused beside the abandoned points`);
  await ask("later");
  const fresh = pointsOf(await read(everyItem()), "once the abandoned points aged");
  const stale = await read([abandoned[0]]);
  check(code(stale[0].statusCode) === StatusCodes.BadContinuationPointInvalid.value, `aged point: ${stale[0].statusCode.toString()}`);
  await read(fresh, true);
}

async function itemCases() {
  const attributes = await session.read([
    { nodeId: e.full.node, attributeId: AttributeIds.Historizing },
    { nodeId: e.full.node, attributeId: AttributeIds.AccessLevel },
    { nodeId: "ns=0;i=11193", attributeId: AttributeIds.Value },
  ]);
  check(attributes[0].value.value === true, "Historizing");
  check((attributes[1].value.value & 4) === 4, "the HistoryRead access bit");
  check(attributes[2].value.value === true, "AccessHistoryDataCapability");

  await rawCases();
  await processedCases();
  const pending = await continuationCases();

  // The archive goes away between two answers of one read, and before a new one.
  await ask("remove");
  const rows = e.full.rows;
  const details = rawDetails(rows[0][0], rows[rows.length - 1][0] + 1, 1, false);
  const resumed = await historyRead(details, e.full.node, pending);
  check(code(resumed.statusCode) === StatusCodes.BadDataUnavailable.value, `resumed without the archive: ${resumed.statusCode.toString()}`);
  const fresh = await historyRead(rawDetails(rows[0][0], rows[rows.length - 1][0] + 1, 0, false), e.full.node);
  check(code(fresh.statusCode) === StatusCodes.BadDataUnavailable.value, `without the archive: ${fresh.statusCode.toString()}`);
}

async function main() {
  // The test moves the server's clock a minute on: session and channel outlive it.
  const client = OPCUAClient.create({
    endpointMustExist: false, securityMode: MessageSecurityMode.None, securityPolicy: SecurityPolicy.None,
    connectionStrategy: { maxRetry: 0 }, keepSessionAlive: false, requestedSessionTimeout: 600000,
    defaultSecureTokenLifetime: 600000,
  });
  await client.connect(url);
  session = await client.createSession();
  if (e.trendFile) await trendCases();
  else await itemCases();
  await session.close();
  await client.disconnect();
  process.stdout.write("ok\n");
  process.exit(0);
}

main().catch((error) => fail(error.stack || String(error)));
