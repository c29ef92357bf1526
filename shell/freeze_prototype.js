// Freezes Object.prototype at the start of the document, before any script
// of the page runs: no page can then add to or change what every object
// inherits. The main frame only, as the window's other document-start
// scripts run: one engine gives a frame's documents these scripts too, the
// other does not.
(function () {
  'use strict';
  if (window.top !== window) return;
  Object.freeze(Object.prototype);
})();
