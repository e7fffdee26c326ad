// A client and session on the endpoint as the scripts open them: no retries, no keep-alive.
// Without `security` the channel is None and the session anonymous; with it (as the test
// program writes it: policy, mode, certificateFile, privateKeyFile, applicationUri, pkiFolder,
// and user {name, password} or none) the client shows its own certificate and identity.
"use strict";
const { OPCUAClient, MessageSecurityMode, SecurityPolicy, UserTokenType } = require("node-opcua-client");
const { OPCUACertificateManager } = require("node-opcua-certificate-manager");

async function createClient(security) {
  if (!security) {
    return {
      client: OPCUAClient.create({
        endpointMustExist: false,
        securityMode: MessageSecurityMode.None,
        securityPolicy: SecurityPolicy.None,
        connectionStrategy: { maxRetry: 0 },
        keepSessionAlive: false,
      }),
      dispose: async () => {},
    };
  }
  // The client's own store, only to accept the server's certificate; ours is given as files.
  const clientCertificateManager = new OPCUACertificateManager({
    rootFolder: security.pkiFolder,
    automaticallyAcceptUnknownCertificate: true,
  });
  await clientCertificateManager.initialize();
  const client = OPCUAClient.create({
    endpointMustExist: true,
    securityMode: MessageSecurityMode[security.mode],
    securityPolicy: security.policy,
    certificateFile: security.certificateFile,
    privateKeyFile: security.privateKeyFile,
    applicationUri: security.applicationUri,
    clientCertificateManager,
    connectionStrategy: { maxRetry: 0, initialDelay: 100 },
    keepSessionAlive: false,
  });
  return { client, dispose: () => clientCertificateManager.dispose() };
}

function identityOf(security) {
  return security && security.user
    ? { type: UserTokenType.UserName, userName: security.user.name, password: security.user.password }
    : { type: UserTokenType.Anonymous };
}

async function openSession(url, security) {
  const { client } = await createClient(security);
  await client.connect(url);
  return client.createSession(identityOf(security));
}

module.exports = { createClient, identityOf, openSession };
