// The reference: node-opcua's own server with the same Float variables, one value changing
// every `changeMs` with its source time stamp, as the benchmark host changes ours.
// Usage: node server.js <port> <item ids as JSON> <changeMs>. Prints "listening" when ready.
"use strict";
// node-opcua logs its warnings with console.log, and they may come at any moment: stdout is ours.
console.log = console.info = console.warn = console.error;
const { OPCUAServer } = require("node-opcua-server");
const { DataType, Variant } = require("node-opcua-variant");
const { StatusCodes } = require("node-opcua-status-code");

const [portText, idsJson, changeText] = process.argv.slice(2);
const ids = JSON.parse(idsJson);

async function main() {
  const server = new OPCUAServer({ port: Number(portText), hostname: "localhost", securityModes: [1], securityPolicies: ["http://opcfoundation.org/UA/SecurityPolicy#None"], allowAnonymous: true });
  await server.initialize();
  const space = server.engine.addressSpace;
  const ns = space.getOwnNamespace();
  const folder = ns.addFolder(space.rootFolder.objects, { browseName: "KVEL.QL" });
  const variables = ids.map((id, k) => {
    const variable = ns.addVariable({ componentOf: folder, nodeId: `s=${id}`, browseName: id, dataType: "Float", minimumSamplingInterval: 0 });
    variable.setValueFromSource(new Variant({ dataType: DataType.Float, value: k }), StatusCodes.Good, new Date());
    return variable;
  });
  let next = 0;
  setInterval(() => {
    const variable = variables[next % variables.length];
    // Never a value the variable had: 1000 and up.
    variable.setValueFromSource(new Variant({ dataType: DataType.Float, value: 1000 + next }), StatusCodes.Good, new Date());
    ++next;
  }, Number(changeText));
  await server.start();
  process.stdout.write("listening\n");
}

main().catch((error) => { process.stderr.write(String(error && error.stack || error) + "\n"); process.exit(1); });
