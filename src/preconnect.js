// While the splash page shows, has the engine open the connection the
// service page will use, so that the service's first request finds its
// handshakes done. Only on the splash page, in the top frame; the hint goes
// once the page has loaded, leaving the page as it came.
(function (splash, service) {
  'use strict';
  if (window.top !== window || location.href.indexOf(splash) !== 0) return;
  var hint = document.createElement('link');
  hint.rel = 'preconnect';
  hint.href = service;
  document.documentElement.appendChild(hint);
  window.addEventListener('load', function () { hint.remove(); }, { once: true });
})
