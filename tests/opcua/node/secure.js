// Connects to the endpoint once under a security policy and mode with a given application
// certificate and identity, reads the server's state and says on stdout what happened:
// "ok <state>" or "refused <error>". Exits 0 either way; 1 only when the script itself fails.
"use strict";
// node-opcua logs its warnings with console.log: stdout is ours.
console.log = console.info = console.warn = console.error;
const { AttributeIds } = require("node-opcua-client");
const { createClient, identityOf } = require("./session");

const [url, optionsJson] = process.argv.slice(2);
const options = JSON.parse(optionsJson);

async function main() {
  // Options without a policy: a None channel and an anonymous session.
  const { client, dispose } = await createClient(options.policy ? options : null);
  // node-opcua names itself by its certificate's URI; a test may make it claim another one.
  if (options.claimedApplicationUri) client._getApplicationUri = () => options.claimedApplicationUri;
  let stage = "connect";
  try {
    await client.connect(url);
    stage = "session";
    const session = await client.createSession(identityOf(options.policy ? options : null));
    stage = "read";
    const state = await session.read({ nodeId: "ns=0;i=2259", attributeId: AttributeIds.Value });
    process.stdout.write(`ok ${state.value.value}\n`);
    await session.close();
  } catch (error) {
    process.stdout.write(`refused ${stage} ${error.message.split("\n")[0]}\n`);
  }
  await client.disconnect();
  await dispose();
}

main().then(() => process.exit(0), (error) => {
  process.stderr.write(`FAILED: ${error.stack}\n`);
  process.exit(1);
});
