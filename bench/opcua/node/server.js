// The reference: node-opcua's own server with the same Float variables, one value changing
// every `changeMs` with its source time stamp, as the benchmark host changes ours.
// Usage: node server.js <port> <item ids as JSON> <changeMs> [pki folder]. Prints "listening" when
// ready. With a PKI folder it also offers Basic256Sha256 SignAndEncrypt and accepts any client
// certificate.
"use strict";
// node-opcua logs its warnings with console.log, and they may come at any moment: stdout is ours.
console.log = console.info = console.warn = console.error;
const { OPCUAServer } = require("node-opcua-server");
const { DataType, Variant } = require("node-opcua-variant");
const { StatusCodes } = require("node-opcua-status-code");

const [portText, idsJson, changeText, pkiFolder] = process.argv.slice(2);
const ids = JSON.parse(idsJson);

async function main() {
  const none = "http://opcfoundation.org/UA/SecurityPolicy#None";
  const secure = pkiFolder ? {
    securityModes: [1, 3], securityPolicies: [none, "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256"],
    serverCertificateManager: new (require("node-opcua-certificate-manager").OPCUACertificateManager)({
      rootFolder: pkiFolder, automaticallyAcceptUnknownCertificate: true,
    }),
  } : { securityModes: [1], securityPolicies: [none] };
  const server = new OPCUAServer({ port: Number(portText), hostname: "localhost", ...secure, allowAnonymous: true });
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
