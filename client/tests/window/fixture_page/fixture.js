// Runs each kind of call through the bridge and reports what came back.
const bridge = window.__TAMRI__;

async function settle(promise) {
  try {
    return { ok: true, value: await promise };
  } catch (e) {
    return { ok: false, value: e };
  }
}

async function main() {
  const r = {};
  r.sync = await settle(bridge.invoke('fx_sync', { text: '你好 "quoted" \u2028' }));
  r.async = await settle(bridge.invoke('fx_async', {}));
  r.error = await settle(bridge.invoke('fx_error', {}));
  r.dropped = await settle(bridge.invoke('fx_drop', {}));
  r.unknown = await settle(bridge.invoke('fx_no_such_command', {}));
  r.fileUrl = await settle(bridge.invoke('plugin:opener|open_url', { url: 'file:///etc/passwd' }));
  r.httpsUrl = await settle(bridge.invoke('plugin:opener|open_url', { url: 'https://example.com/a?b=1' }));
  r.setTitle = await settle(bridge.invoke('plugin:window|set_title', { value: 'changed' }));
  r.setSize = await settle(bridge.invoke('plugin:window|set_size', { value: { width: 10, height: 10 } }));
  r.toggleMax = await settle(bridge.invoke('plugin:window|internal_toggle_maximize', {}));
  let replaced = false;
  try {
    window.__TAMRI__ = { invoke: () => Promise.resolve('fake') };
  } catch (e) {
    // strict-mode modules throw on a read-only property
  }
  replaced = window.__TAMRI__ !== bridge || !Object.isFrozen(bridge);
  r.bridgeReplaced = replaced;
  // A caller without the key: the shell must drop it before any handler.
  window.webkit.messageHandlers.tamri.postMessage(
    JSON.stringify({ key: 'b'.repeat(64), cmd: 'fx_wrong_key', args: {} }),
  );
  await bridge.invoke('fx_report', { result: JSON.stringify(r) });
  document.getElementById('status').textContent = 'done';
}

main();
