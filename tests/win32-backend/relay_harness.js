// One document as WebView2 would make it, for the bridge's scripts: its own
// global object, window.chrome.webview with postMessage and string messages,
// and the document-creation scripts run in order. Reads a plan (JSON file
// named by argv[2]) and prints what the document did as one JSON line.
//
// plan: {scripts, url, top, random, calls: [{cmd, args}], replies: [text]}
'use strict';
const fs = require('fs');
const vm = require('vm');

const plan = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const posted = [];
const webviewListeners = [];
const windowListeners = [];

const document = new EventTarget();
Object.defineProperty(document, 'URL', {value: plan.url});
const window = {
  document,
  CustomEvent,
  chrome: {
    webview: {
      postMessage: (message) => posted.push(message),
      addEventListener: (type, fn) => { if (type === 'message') webviewListeners.push(fn); },
    },
  },
  addEventListener: (type, fn) => windowListeners.push(type),
  JSON, Map, Object, Promise, URL, String,
  Math: Object.assign(Object.create(Math), {random: () => plan.random}),
};
window.window = window;
window.top = plan.top ? window : {};
const context = vm.createContext(window);

for (const source of plan.scripts) vm.runInContext(source, context);

const settled = plan.calls.map(() => ({state: 'pending'}));
const bridge = window.__VELMORA_BRIDGE__;
if (bridge) {
  plan.calls.forEach((call, i) => {
    bridge.invoke(call.cmd, call.args).then(
        (value) => { settled[i] = {state: 'resolved', value}; },
        (value) => { settled[i] = {state: 'rejected', value}; });
  });
}
for (const text of plan.replies)
  for (const fn of webviewListeners) fn({data: text});

setImmediate(() => {
  process.stdout.write(JSON.stringify({
    bridge: typeof bridge, posted, settled, windowListeners,
    pluginRan: window.__pluginRan === true,
  }) + '\n');
});
