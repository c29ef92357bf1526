'use strict';
// Local servers for the case pages and a headless Chromium that loads them
// with the page script injected at document start.

const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const script_path = path.resolve(__dirname, '../../src/page_script.js');
const pages_dir = path.join(__dirname, 'pages');
const chromium_path = process.env.CHROMIUM || '/usr/bin/chromium';

// Serves pages/ and records the reports the case page sends to "log?...".
async function start_server() {
  const reports = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname === '/log') {
      reports.push(Object.fromEntries(url.searchParams));
      res.writeHead(204).end();
      return;
    }
    const name = path.basename(url.pathname);
    const file = path.join(pages_dir, name);
    if (!name.endsWith('.html') || !fs.existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' })
      .end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = server.address().port;
  return {
    port,
    origin: `http://127.0.0.1:${port}`,
    reports,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

async function launch_browser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'telva-page-script-'));
  // The profile is handed to Chromium as --user-data-dir; Playwright adds
  // --headless itself, the remaining flags keep the run off the network.
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromium_path,
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
  return {
    context,
    close: async () => {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

async function wait_for(what, probe, timeout_ms = 15000) {
  const end = Date.now() + timeout_ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

const settle = (ms = 300) => new Promise((resolve) => setTimeout(resolve, ms));

// Opens a page of the given address, with or without the page script, and
// records what leaves it: navigations the main frame asks for (any scheme,
// with the reason: "anchorClick" for a followed link, "scriptInitiated" for
// location.assign), pop-ups and uncaught errors.
async function open_page(context, address, { script = true } = {}) {
  const page = await context.newPage();
  if (script) await page.addInitScript({ path: script_path });
  const cdp = await context.newCDPSession(page);
  await cdp.send('Page.enable');
  const navigations = [];
  const popups = [];
  const errors = [];
  page.on('popup', (popup) => popups.push(popup));
  page.on('pageerror', (error) => errors.push(error));
  await page.goto(address);
  const { frameTree } = await cdp.send('Page.getFrameTree');
  cdp.on('Page.frameRequestedNavigation', (event) => {
    if (event.frameId === frameTree.frame.id) navigations.push(event);
  });
  return {
    page,
    navigations,
    popups,
    errors,
    close: async () => {
      await Promise.all(popups.map((popup) => popup.close().catch(() => {})));
      await page.close();
    },
  };
}

module.exports = { script_path, chromium_path, start_server, launch_browser, open_page, wait_for, settle };
