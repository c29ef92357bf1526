'use strict';
// The page script in headless Chromium, against the case page in pages/.
// Server A serves the page; server B, the same host on another port, is a
// second origin. Addresses on other hosts (and https on A's host) are answered
// with 204 by the browser's request routing, so a navigation there leaves the
// page where it is, as the native navigation hook does when it hands a link over.

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const vm = require('node:vm');
const h = require('./harness');

let A;
let B;
let browser;

before(async () => {
  A = await h.start_server();
  B = await h.start_server();
  browser = await h.launch_browser();
  await browser.context.route(
    (url) => url.hostname === 'other.example' || (url.protocol === 'https:' && url.hostname === '127.0.0.1'),
    (route) => route.fulfill({ status: 204 }));
});

after(async () => {
  if (browser) await browser.close();
  if (A) await A.close();
  if (B) await B.close();
});

const case_page = (query = '') => `${A.origin}/index.html?other_port=${B.port}${query}`;

// Opens the case page, runs act on it and closes it again.
async function on_case_page(act, { query = '', script = true } = {}) {
  A.reports.length = 0;
  const tab = await h.open_page(browser.context, case_page(query), { script });
  try {
    return await act(tab);
  } finally {
    await tab.close();
  }
}

const report_of = (event, id) =>
  h.wait_for(`${event} report of ${id}`, () => A.reports.find((r) => r.event === event && r.id === id));

const requested = (tab) => tab.navigations.map((n) => [n.reason, n.disposition, n.url]);
const assigned = (url) => ['scriptInitiated', 'currentTab', url];

const other = 'https://other.example/landing';

describe('link clicks', () => {
  // to: the address the window must be sent to with location.assign, the
  // click prevented; absent: the script must leave the click alone.
  const cases = [
    { id: 'link-other-host', to: () => `${other}?from=link` },
    { id: 'link-other-host-blank', to: () => `${other}?from=blank` },
    { id: 'link-other-host-child', to: () => `${other}?from=child` },
    { id: 'link-other-host-upper', to: () => 'https://other.example/Landing?from=upper' },
    { id: 'link-protocol-relative', to: () => 'http://other.example/landing?from=protocol-relative' },
    { id: 'link-same-host-other-port', to: () => `${B.origin}/target.html?from=other-port`, loads: true },
    { id: 'link-same-host-other-port-blank', to: () => `${B.origin}/target.html?from=other-port-blank`, loads: true },
    { id: 'link-same-host-other-scheme', to: () => 'https://127.0.0.1/target.html?from=other-scheme' },
    { id: 'link-mailto', to: () => 'mailto:someone@example.org?subject=Hello%20there' },
    { id: 'link-tg', to: () => 'tg://resolve?domain=telva_test' },
    { id: 'link-relative', follows: () => `${A.origin}/target.html?from=relative` },
    { id: 'link-same-origin-absolute', follows: () => `${A.origin}/target.html?from=absolute` },
    { id: 'link-same-origin-blank', popup: () => `${A.origin}/target.html?from=same-origin-blank` },
    { id: 'link-javascript' },
    { id: 'link-file' },
    { id: 'link-ftp' },
    { id: 'link-custom' },
    { id: 'link-unparsable' },
    { id: 'anchor-no-href' },
  ];

  for (const c of cases) {
    test(c.id, () => on_case_page(async (tab) => {
      await tab.page.click(`#${c.id}`);
      const report = await report_of('click', c.id);
      if (c.to) {
        const to = c.to();
        assert.equal(report.prevented, 'true', 'click not prevented');
        await h.wait_for(`navigation to ${to}`, () => tab.navigations.length > 0);
        if (c.loads) await h.wait_for(`page at ${to}`, () => tab.page.url() === to);
        await h.settle();
        assert.deepEqual(requested(tab), [assigned(to)]);
      } else {
        assert.equal(report.prevented, 'false', 'click prevented');
        if (c.follows) {
          await h.wait_for(`page at ${c.follows()}`, () => tab.page.url() === c.follows());
        }
        if (c.popup) {
          const popup = await h.wait_for('a pop-up', () => tab.popups[0]);
          await popup.waitForURL(c.popup());
        }
        await h.settle();
        assert.deepEqual(requested(tab).filter(([reason]) => reason === 'scriptInitiated'), []);
      }
      if (!c.popup) assert.equal(tab.popups.length, 0, 'a pop-up opened');
      assert.deepEqual(tab.errors, []);
    }));
  }

  test('a click the page prevented first is left alone', () => on_case_page(async (tab) => {
    await tab.page.click('#link-prevented-by-page');
    assert.equal((await report_of('click', 'link-prevented-by-page')).prevented, 'true');
    await h.settle();
    assert.deepEqual(requested(tab), []);
  }));

  // The page's own handler on the link stops the click before window hears
  // of it; the script, capturing at the document, has already acted.
  test('a click the link stops from propagating is still handed over', () => on_case_page(async (tab) => {
    await tab.page.click('#link-stops-propagation');
    const to = `${other}?from=stopped`;
    await h.wait_for(`navigation to ${to}`, () => tab.navigations.length > 0);
    await h.settle();
    assert.deepEqual(requested(tab), [assigned(to)]);
  }));

  test('a middle click is left to the engine', () => on_case_page(async (tab) => {
    await tab.page.click('#link-other-host', { button: 'middle' });
    assert.equal((await report_of('auxclick', 'link-other-host')).prevented, 'false');
    await h.settle();
    assert.deepEqual(requested(tab).filter(([reason]) => reason === 'scriptInitiated'), []);
    assert.equal(A.reports.filter((r) => r.event === 'click').length, 0);
  }));

  // A page whose address has no origin of its own (data:, about:blank) reads
  // location.origin as "null", the same text that mailto: and tg: addresses
  // give; they must still count as external there.
  for (const to of ['tg://resolve?domain=telva_test', 'mailto:someone@example.org']) {
    test(`${to.split(':')[0]} link on a data: page`, async () => {
      const markup = `<a id="link" href="${to}">link</a><script>
        addEventListener('click', (e) => { document.body.dataset.prevented = e.defaultPrevented; });
        </script>`;
      const tab = await h.open_page(browser.context, `data:text/html,${encodeURIComponent(markup)}`);
      try {
        assert.equal(await tab.page.evaluate(() => location.origin), 'null');
        await tab.page.click('#link');
        await h.wait_for(`navigation to ${to}`, () => tab.navigations.length > 0);
        await h.settle();
        assert.deepEqual(requested(tab), [assigned(to)]);
        assert.equal(await tab.page.evaluate(() => document.body.dataset.prevented), 'true');
      } finally {
        await tab.close();
      }
    });
  }
});

describe('window.open', () => {
  // result: what the page's call returned; to: where the window goes
  // instead; popup: the built-in window.open ran with the page's arguments.
  const cases = [
    { id: 'open-other-host', result: 'null', to: () => `${other}?from=open` },
    { id: 'open-other-host-features', result: 'null', to: () => `${other}?from=open-features` },
    { id: 'open-mailto', result: 'null', to: () => 'mailto:someone@example.org' },
    { id: 'open-tg', result: 'null', to: () => 'tg://resolve?domain=telva_test' },
    { id: 'open-same-host-other-port', result: 'null', to: () => `${B.origin}/target.html?from=open-other-port`, loads: true },
    { id: 'open-same-origin', result: 'window',
      popup: () => ({ url: `${A.origin}/target.html?from=open`, name: 'telva_named', menubar: false }) },
    { id: 'open-no-address', result: 'window', popup: () => ({ url: 'about:blank', name: '', menubar: true }) },
    { id: 'open-empty', result: 'window', popup: () => ({ url: 'about:blank', name: '', menubar: true }) },
    // The built-in throws on an address it cannot parse; the script must let it.
    { id: 'open-unparsable', result: 'error:SyntaxError' },
  ];

  for (const c of cases) {
    test(c.id, () => on_case_page(async (tab) => {
      await tab.page.click(`#${c.id}`);
      assert.equal((await report_of('open', c.id)).result, c.result);
      if (c.to) {
        const to = c.to();
        await h.wait_for(`navigation to ${to}`, () => tab.navigations.length > 0);
        if (c.loads) await h.wait_for(`page at ${to}`, () => tab.page.url() === to);
      }
      if (c.popup) {
        const want = c.popup();
        const popup = await h.wait_for('a pop-up', () => tab.popups[0]);
        await popup.waitForURL(want.url);
        // The name and the "popup" feature show that all arguments reached the built-in.
        assert.deepEqual(await popup.evaluate(() => ({ url: location.href, name: window.name, menubar: window.menubar.visible })), want);
      }
      await h.settle();
      assert.deepEqual(requested(tab), c.to ? [assigned(c.to())] : []);
      assert.equal(tab.popups.length, c.popup ? 1 : 0);
      assert.deepEqual(tab.errors, []);
    }));
  }
});

describe('context menu', () => {
  // select: the target's own text is selected before the right click (a
  // right click elsewhere would make the engine drop the selection first).
  const cases = [
    { id: 'menu-empty', prevented: true },
    { id: 'menu-text', prevented: true },
    { id: 'menu-input', prevented: false },
    { id: 'menu-textarea', prevented: false },
    { id: 'menu-editable-empty', prevented: false },
    { id: 'menu-editable-empty-child', prevented: false },
    { id: 'menu-editable-true', prevented: false },
    { id: 'menu-editable-true-child', prevented: false },
    { id: 'menu-editable-false', prevented: true },
    { id: 'menu-editable-plaintext', prevented: true },
    { id: 'link-other-host', prevented: true },
    { id: 'menu-text', select: true, prevented: false },
    { id: 'menu-editable-false', select: true, prevented: false },
    { id: 'link-other-host', select: true, prevented: false },
    { id: 'menu-blank-text', select: true, prevented: true },
  ];

  for (const c of cases) {
    const name = c.select ? `${c.id}, its text selected` : c.id;
    test(name, () => on_case_page(async (tab) => {
      if (c.select) {
        const text = await tab.page.evaluate((id) => {
          const range = document.createRange();
          range.selectNodeContents(document.getElementById(id));
          getSelection().removeAllRanges();
          getSelection().addRange(range);
          return getSelection().toString();
        }, c.id);
        assert.notEqual(text, '', 'nothing got selected');
      }
      await tab.page.click(`#${c.id}`, { button: 'right' });
      assert.equal((await report_of('contextmenu', c.id)).prevented, String(c.prevented));
      assert.deepEqual(tab.errors, []);
    }));
  }
});

describe('targets without closest', () => {
  // Events aimed at the document or at a text node (no closest method):
  // no link and no editable field, and no error from the script.
  // The engine still follows the link as usual, and the navigation hook sees it.
  test('click on a text node inside an external link is left to the engine', () => on_case_page(async (tab) => {
    const prevented = await tab.page.evaluate(() => {
      const text = document.getElementById('link-other-host').firstChild;
      const event = new MouseEvent('click', { bubbles: true, cancelable: true });
      text.dispatchEvent(event);
      return event.defaultPrevented;
    });
    assert.equal(prevented, false);
    await h.wait_for('the link followed', () => tab.navigations.length > 0);
    await h.settle();
    assert.deepEqual(requested(tab), [['anchorClick', 'currentTab', `${other}?from=link`]]);
    assert.deepEqual(tab.errors, []);
  }));

  // The second row is the one way to reach the selection rule with a target
  // outside the selection: a real right click there clears the selection.
  for (const c of [{ select: false, prevented: true }, { select: true, prevented: false }]) {
    test(`context menu on the document, text ${c.select ? '' : 'not '}selected`, () => on_case_page(async (tab) => {
      const prevented = await tab.page.evaluate((select) => {
        if (select) getSelection().selectAllChildren(document.getElementById('menu-text'));
        const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
        document.dispatchEvent(event);
        return event.defaultPrevented;
      }, c.select);
      assert.equal(prevented, c.prevented);
      assert.deepEqual(tab.errors, []);
    }));
  }
});

describe('the script itself', () => {
  const source = fs.readFileSync(h.script_path, 'utf8');

  test('is plain ASCII and one statement', () => {
    assert.match(source, /^[\x09\x0a\x0d\x20-\x7e]*$/);
    const body = source.replace(/^\s*\/\/.*$/gm, '').trim();
    assert.ok(body.startsWith('(function') && body.endsWith('})();'), 'not one function expression called at once');
    assert.doesNotThrow(() => new vm.Script(source));
    console.log(`page script: ${source.length} characters`);
  });

  test('adds no global names and replaces only window.open', async () => {
    const globals = async (script) => {
      const tab = await h.open_page(browser.context, `${A.origin}/target.html`, { script });
      try {
        return await tab.page.evaluate(() => {
          const names = Object.getOwnPropertyNames(window).sort();
          const native = names.filter((n) => {
            const d = Object.getOwnPropertyDescriptor(window, n);
            return typeof d.value === 'function' && /\[native code\]/.test(Function.prototype.toString.call(d.value));
          });
          return { names, native };
        });
      } finally {
        await tab.close();
      }
    };
    const plain = await globals(false);
    const scripted = await globals(true);
    assert.deepEqual(scripted.names, plain.names);
    assert.deepEqual(plain.native.filter((n) => !scripted.native.includes(n)), ['open']);
  });
});

describe('inside an embedded frame', () => {
  // Chromium, as WebView2, runs a document-start script in every frame too.
  // The script belongs to the window's own document: in a frame, of another
  // origin or of the page's own, the frame's links, window.open and context
  // menu stay the engine's, and nothing reaches the window.
  const frames = [
    { name: 'another origin', server: () => B, other_port: () => A.port },
    { name: 'the page\'s origin', server: () => A, other_port: () => B.port },
  ];

  async function on_framed_page(f, act) {
    const server = f.server();
    A.reports.length = 0;
    B.reports.length = 0;
    const inner = `${server.origin}/index.html?other_port=${f.other_port()}`;
    const tab = await h.open_page(browser.context, `${A.origin}/framed.html?frame=${encodeURIComponent(inner)}`);
    try {
      const frame = await h.wait_for('the frame', () => tab.page.frames().find((fr) => fr.url() === inner));
      await frame.waitForLoadState('load');
      const report = (event, id) =>
        h.wait_for(`${event} report of ${id}`, () => server.reports.find((r) => r.event === event && r.id === id));
      return await act(tab, frame, report);
    } finally {
      await tab.close();
    }
  }

  for (const f of frames) {
    test(`a frame of ${f.name}`, () => on_framed_page(f, async (tab, frame, report) => {
      assert.equal(await frame.evaluate(() => /\[native code\]/.test(Function.prototype.toString.call(window.open))),
        true, 'window.open replaced in the frame');

      await frame.click('#menu-empty', { button: 'right' });
      assert.equal((await report('contextmenu', 'menu-empty')).prevented, 'false', 'context menu hidden in the frame');

      await frame.click('#open-other-host');
      // The built-in's pop-up: the engine's new-window request, decided natively.
      assert.equal((await report('open', 'open-other-host')).result, 'window', 'window.open turned into a navigation');

      // Last: a followed link may take the frame's document away.
      await frame.click('#link-other-host');
      assert.equal((await report('click', 'link-other-host')).prevented, 'false', 'link click prevented in the frame');

      await h.settle();
      assert.deepEqual(requested(tab), [], 'the window was sent somewhere');
      assert.match(tab.page.url(), /\/framed\.html\?/, 'the window left its page');
      assert.deepEqual(tab.errors, []);
    }));
  }
});
