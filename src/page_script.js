// Sends links and pop-ups to other origins out of the page; hides the context menu outside text.
(function () {
  'use strict';
  // Pop-ups are the engine's own, with nothing of the window's: an engine
  // that runs this in them anyway finds it standing down. So do frames,
  // where an engine runs document-start scripts too: a frame's links and
  // pop-ups are its own page's business, measured against its own origin.
  if (window.opener || window.top !== window) return;
  var own = location.origin;
  var open0 = window.open;
  // Other programs' schemes, handed to the system; the build gives the
  // program's navigation check this list.
  var external_schemes = ['tg', 'http', 'https', 'mailto'];

  function external(addr) {
    var u;
    try { u = new URL(addr, location.href); } catch (e) { return null; }
    // Opaque origins all read "null", yet never equal one another.
    var other = u.origin === 'null' || u.origin !== own;
    var listed = external_schemes.indexOf(u.protocol.slice(0, -1)) >= 0;
    return listed && other ? u.href : null;
  }

  window.open = function (addr) {
    var to = addr ? external(addr) : null;
    if (to) { location.assign(to); return null; }
    return open0.apply(window, arguments);
  };

  document.addEventListener('click', function (e) {
    var t = e.target;
    var a = t && t.closest ? t.closest('a[href]') : null;
    if (!a || e.defaultPrevented) return;
    var to = external(a.getAttribute('href'));
    if (to) { e.preventDefault(); location.assign(to); }
  }, true);

  document.addEventListener('contextmenu', function (e) {
    var t = e.target;
    if (e.defaultPrevented) return;
    if (t && t.closest &&
        t.closest('input, textarea, [contenteditable=""], [contenteditable="true"]')) return;
    if (String(window.getSelection() || '').trim()) return;
    e.preventDefault();
  });
})();
