// An independent Sparkplug host for the tests: subscribes to everything under spBv1.0 on the
// broker given as the first argument and prints each message as one JSON line
// {"topic", "payload"}, payloads decoded with sparkplug-payload (STATE payloads as text).
// Prints "ready" once subscribed. With "arrivals" as the second argument it prints, in place of
// the JSON, one line per DDATA for a benchmark: the arrival (wall-clock ms, fractional, taken
// before decoding), the device id, the metrics, how many of them are historical, and the newest
// metric timestamp. Commands on standard input, one a line:
//   rebirth GROUP EDGE          NCMD Node Control/Rebirth to that edge node
//   state HOST online|offline   a retained STATE of a primary host, as Sparkplug 3.0 writes it
'use strict';
const mqtt = require('mqtt');
const sparkplug = require('sparkplug-payload').get('spBv1.0');
const readline = require('readline');

const url = process.argv[2];
const arrivals = process.argv[3] === 'arrivals';
// A session the broker keeps (with a broker that persists), so nothing is missed while it restarts.
const client = mqtt.connect(url, { clientId: 'kvel-test-host', reconnectPeriod: 200, clean: false });

function plain(value) {
  if (value === null || value === undefined) return value;
  if (typeof value === 'object' && typeof value.toNumber === 'function') return value.toNumber();
  if (Array.isArray(value)) return value.map(plain);
  if (typeof value === 'object' && !(value instanceof Buffer)) {
    const out = {};
    for (const [k, v] of Object.entries(value)) out[k] = plain(v);
    return out;
  }
  return value;
}

function say(object) { process.stdout.write(JSON.stringify(object) + '\n'); }

function sayArrival(topic, message, arrived) {
  const levels = topic.split('/');
  if (levels[2] !== 'DDATA') return;
  const payload = sparkplug.decodePayload(message);
  let historical = 0;
  let newest = 0;
  for (const metric of payload.metrics) {
    if (metric.isHistorical) ++historical;
    newest = Math.max(newest, plain(metric.timestamp));
  }
  process.stdout.write(`${arrived.toFixed(3)}\t${levels[4]}\t${payload.metrics.length}\t${historical}\t${newest}\n`);
}

let subscribed = false;
client.on('connect', () => {
  client.subscribe('spBv1.0/#', { qos: 1 }, (error) => {
    if (error) { say({ error: String(error) }); return; }
    if (!subscribed) process.stdout.write('ready\n');
    subscribed = true;
  });
});
client.on('error', (error) => say({ error: String(error) }));

// QoS 1 is at least once: a broker stopped before our acknowledgement reached it sends the
// message again after its restart, flagged dup, under the same packet id. A Sparkplug host
// tells such a copy by its seq; this one by its packet id and bytes.
const recent = new Map();
function redelivered(message, packet) {
  if (!packet.qos) return false;
  const seen = recent.get(packet.messageId);
  if (packet.dup && seen && seen.equals(message)) return true;
  recent.set(packet.messageId, message);
  if (recent.size > 1000) recent.delete(recent.keys().next().value);
  return false;
}

client.on('message', (topic, message, packet) => {
  const arrived = performance.timeOrigin + performance.now();
  if (redelivered(message, packet)) return;
  if (topic.startsWith('spBv1.0/STATE/')) { say({ topic, text: message.toString() }); return; }
  try {
    if (arrivals) { sayArrival(topic, message, arrived); return; }
    say({ topic, payload: plain(sparkplug.decodePayload(message)) });
  } catch (error) {
    say({ topic, error: String(error) });
  }
});

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const words = line.trim().split(/\s+/);
  if (words[0] === 'rebirth') {
    const payload = sparkplug.encodePayload({
      timestamp: Date.now(),
      metrics: [{ name: 'Node Control/Rebirth', type: 'Boolean', value: true }],
    });
    client.publish(`spBv1.0/${words[1]}/NCMD/${words[2]}`, payload, { qos: 0 }, () => process.stdout.write('sent\n'));
  } else if (words[0] === 'state') {
    const body = JSON.stringify({ online: words[2] === 'online', timestamp: Date.now() });
    client.publish(`spBv1.0/STATE/${words[1]}`, body, { qos: 1, retain: true }, () => process.stdout.write('sent\n'));
  }
});
process.stdin.on('end', () => client.end(true, () => process.exit(0)));
