'use strict';
// The GTK backend's main-frame navigation guard, run on its own: which
// navigations of the main frame it stops in the page and posts to the shell,
// and which it leaves to the engine. Its work with the engine is tested end to
// end (tests/e2e, handover_keeps_page and the policy cases).

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const source = fs.readFileSync(
  path.join(__dirname, '..', '..', 'shell', 'gtk', 'navigation_guard.js'), 'utf8');

// A main frame with the Navigation API and the shell's message handler.
function main_frame(hosts, { navigation = true, handler = true, opener = null } = {}) {
  const posted = [];
  const listeners = [];
  const window = { opener };
  if (navigation) window.navigation = { addEventListener: (type, fn) => listeners.push([type, fn]) };
  if (handler) window.webkit = { messageHandlers: { 'telva-navigate': { postMessage: (m) => posted.push(m) } } };
  vm.runInNewContext(`${source}(${JSON.stringify(hosts)}, "telva", "telva-navigate");`, { window, URL });
  return {
    listeners,
    posted,
    // Dispatches a navigate event; true when it was cancelled.
    navigate(url, cancelable = true) {
      let cancelled = false;
      const event = { cancelable, destination: { url }, preventDefault: () => { cancelled = true; } };
      for (const [type, fn] of listeners) if (type === 'navigate') fn(event);
      return cancelled;
    },
  };
}

describe('main-frame navigations', () => {
  // stops: cancelled in the page and posted to the shell as `posts`.
  const cases = [
    { url: 'https://music.telva.test/', stops: false },
    { url: 'https://music.telva.test:8443/pages/x?y=1', stops: false },
    { url: 'http://music.telva.test/', stops: false },
    { url: 'https://MUSIC.telva.test/a', stops: false },
    { url: 'telva://app.invalid/index.html', stops: false },
    { url: 'about:blank', stops: false },
    { url: 'data:text/html,hi', stops: false },
    { url: 'blob:https://music.telva.test/0d5e2c8a', stops: false },
    { url: 'javascript:void(0)', stops: false },
    { url: 'https://other.telva.test/ext?x=1', stops: true },
    { url: 'https://sub.music.telva.test/', stops: true },
    { url: 'https://music.telva.test.evil.test/', stops: true },
    { url: 'https://music.telva.test./', stops: true },
    { url: 'ws://music.telva.test/', stops: true },
    { url: 'mailto:someone@example.test?subject=Hi%20there', stops: true },
    { url: 'tg://resolve?domain=telva', stops: true },
    { url: 'file:///etc/hostname', stops: true },
    { url: 'ftp://music.telva.test/file.txt', stops: true },
    { url: 'telva-x:open?x=1', stops: true },
    { url: 'https://other.telva.test/a b/it\'s;x|y&z/x?a=$(touch x)', stops: true,
      posts: 'https://other.telva.test/a%20b/it\'s;x|y&z/x?a=$(touch%20x)' },
  ];
  for (const c of cases) {
    test(c.url, () => {
      const frame = main_frame(['music.telva.test']);
      assert.equal(frame.navigate(c.url), c.stops);
      assert.deepEqual(frame.posted, c.stops ? [c.posts || c.url] : []);
    });
  }

  test('an IPv6 service host is matched as the URL writes it', () => {
    const frame = main_frame(['[::1]']);
    assert.equal(frame.navigate('https://[::1]:8443/x'), false);
    assert.equal(frame.navigate('https://[::2]/x'), true);
  });

  test('a navigation it cannot cancel is left to the shell\'s later checks', () => {
    const frame = main_frame(['music.telva.test']);
    assert.equal(frame.navigate('https://other.telva.test/', false), false);
    assert.deepEqual(frame.posted, []);
  });

  test('without the Navigation API or the handler it does nothing', () => {
    assert.deepEqual(main_frame(['music.telva.test'], { navigation: false }).listeners, []);
    assert.deepEqual(main_frame(['music.telva.test'], { handler: false }).listeners, []);
  });

  test('in a pop-up, which has an opener, it does nothing', () => {
    const popup = main_frame(['music.telva.test'], { opener: {} });
    assert.deepEqual(popup.listeners, []);
    assert.equal(popup.navigate('https://other.telva.test/'), false);
  });
});
