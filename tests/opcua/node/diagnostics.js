// Reads the lines' diagnostics as a plant's OPC UA client would: browses to each point's
// "Диагностика" folder, checks every variable against the expectations the test program
// passes in, checks they cannot be written, then asks for a change ("need:change") and sees
// it on the next read. Exits 0 when every check held.
"use strict";
// node-opcua logs its warnings with console.log, and they may come at any moment: stdout is ours.
console.log = console.info = console.warn = console.error;
const readline = require("readline");
const { openSession } = require("./session");
const { AttributeIds, StatusCodes, DataType } = require("node-opcua-client");

const [url, expectedJson] = process.argv.slice(2);
const expected = JSON.parse(expectedJson);

const input = readline.createInterface({ input: process.stdin });
let waiting = null;
input.on("line", (line) => { if (waiting) { const w = waiting; waiting = null; w(line); } });
function ask(what) {
  process.stdout.write(`need:${what}\n`);
  return new Promise((resolve) => { waiting = (line) => (line === `done:${what}` ? resolve() : fail(`unexpected answer ${line}`)); });
}
function fail(message) {
  process.stderr.write(`FAILED: ${message}\n`);
  process.exit(1);
}
function check(condition, message) { if (!condition) fail(message); }

async function browse(session, nodeId) {
  const result = await session.browse(nodeId);
  check(result.statusCode.isGood(), `browse ${nodeId}: ${result.statusCode.toString()}`);
  return result.references;
}

// The variables of every point's "Диагностика" folder, by point folder and browse name.
async function diagnosticVariables(session) {
  const root = (await browse(session, "ns=0;i=85")).find((r) => r.browseName.name === "KVEL.QL");
  check(root, "KVEL.QL under Objects");
  const byPoint = {};
  for (const point of await browse(session, root.nodeId)) {
    const folder = (await browse(session, point.nodeId)).find((r) => r.browseName.name === "Диагностика");
    if (!folder) continue;
    byPoint[point.browseName.name] = {};
    for (const variable of await browse(session, folder.nodeId)) {
      check(variable.nodeClass === 2, `${variable.browseName.name} is a variable`);
      byPoint[point.browseName.name][variable.browseName.name] = variable.nodeId.toString();
    }
  }
  return byPoint;
}

function same(actual, wanted) {
  if (wanted === null || wanted === "") return actual === wanted || actual === null || actual === undefined;
  if (typeof wanted === "string" && actual instanceof Date) return actual.getTime() === Date.parse(wanted);
  if (typeof wanted === "number") return Math.abs(actual - wanted) < 1e-9;
  return actual === wanted;
}

async function checkValues(session, variables, points) {
  for (const [point, values] of Object.entries(points)) {
    check(variables[point], `"Диагностика" under ${point}; found ${Object.keys(variables)}`);
    for (const [name, wanted] of Object.entries(values)) {
      const nodeId = variables[point][name];
      check(nodeId, `${point}/${name} browsed`);
      const dv = await session.read({ nodeId, attributeId: AttributeIds.Value });
      check(dv.statusCode.isGood(), `${point}/${name}: ${dv.statusCode.toString()}`);
      check(same(dv.value.value, wanted), `${point}/${name}: ${dv.value.value}, expected ${wanted}`);
    }
  }
}

async function main() {
  const session = await openSession(url);

  const variables = await diagnosticVariables(session);
  check(Object.keys(variables).length === Object.keys(expected.before).length, `points with diagnostics: ${Object.keys(variables)}`);
  for (const names of Object.values(variables)) check(Object.keys(names).length === expected.variableCount, `variables: ${Object.keys(names)}`);
  await checkValues(session, variables, expected.before);

  // Read-only: the access level says so and a write is refused.
  const [point, names] = Object.entries(variables)[0];
  const someVariable = Object.values(names)[0];
  const access = await session.read({ nodeId: someVariable, attributeId: AttributeIds.AccessLevel });
  check(access.value.value === 1, `access level of ${point}: ${access.value.value}`);
  const written = await session.write({ nodeId: someVariable, attributeId: AttributeIds.Value, value: { value: { dataType: DataType.UInt32, value: 7 } } });
  check(written.value !== StatusCodes.Good.value, `write: ${written.toString()}`);

  await ask("change");
  await checkValues(session, variables, expected.after);
  process.stdout.write("ok\n");
  process.exit(0);
}

main().catch((error) => fail(error && error.stack ? error.stack : String(error)));
