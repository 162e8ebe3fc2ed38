'use strict';

// The host injects its bridge before this script runs; without one (a plain
// browser) every command fails the way a host error would.
const invoke = (() => {
  const bridge = window.__CHATBLOOMED__;
  if (bridge && typeof bridge.invoke === 'function') return bridge.invoke.bind(bridge);
  return () => Promise.reject('Command bridge unavailable');
})();
