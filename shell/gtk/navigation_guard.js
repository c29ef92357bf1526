// Runs in the main frame only, in a script world of the shell's own that the
// page's scripts and its frames cannot reach. The engine's policy check cannot
// tell the main frame's navigations from an embedded frame's, and once a
// main-frame navigation has passed it, the engine stops every load of the
// current page (requests in flight, a track still loading). So a navigation
// of the main frame that leaves the hosts it may show is cancelled here,
// before that check, and its address goes to the shell, which asks the
// navigation hook as it would have; the page is left as it was.
// Called with the hosts, the local-content scheme and the message handler's name.
(function (hosts, localScheme, handler) {
  'use strict';
  var nav = window.navigation;
  var post = window.webkit && window.webkit.messageHandlers[handler];
  // A pop-up of the page runs this too (the engine shares a page's scripts
  // with the views it opens), with or without window.opener; it is not the
  // window's to guard. Pop-ups are made without the Navigation API (see
  // shell/gtk/popup.h), and this world is out of the page's reach.
  if (!nav || !post || window.opener) return;
  // What the engine shows in the main frame; anything else is the hook's to judge.
  var inPlace = { 'about:': 1, 'data:': 1, 'blob:': 1, 'javascript:': 1 };
  inPlace[localScheme + ':'] = 1;

  function stays(u) {
    if (inPlace[u.protocol] === 1) return true;
    return (u.protocol === 'https:' || u.protocol === 'http:') && hosts.indexOf(u.hostname) >= 0;
  }

  nav.addEventListener('navigate', function (e) {
    // A move in the history across documents cannot be cancelled here; the
    // shell's later checks cover it.
    if (!e.cancelable) return;
    var u;
    try { u = new URL(e.destination.url); } catch (x) { return; }
    if (stays(u)) return;
    e.preventDefault();
    post.postMessage(u.href);
  });
})
