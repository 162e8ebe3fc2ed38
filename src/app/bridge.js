// The page's side of the command bridge, injected into the top frame before
// any script of the page runs. The page calls __CHATBLOOMED__.invoke(name,
// args) and gets a promise. The call travels as JSON text and so does the
// answer, so numbers keep the way they were written and record keys keep their
// order. Each call starts with this run's token, written in by the host when
// it injects the script: a frame can reach the message handler, never this
// closure, so the host answers no frame but the top one.
(() => {
  'use strict';
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.chatbloomed;
  if (!handler) return;
  // Taken now, so a page script that replaces these later cannot see or
  // change what is sent.
  const post = handler.postMessage.bind(handler);
  const token = '@CHATBLOOMED_BRIDGE_TOKEN@';
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const PromiseCtor = Promise;

  function invoke(cmd, args) {
    return new PromiseCtor((resolve, reject) => {
      let message;
      try {
        message = stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (error) {
        reject(String(error));
        return;
      }
      post(token + message).then(
        (reply) => {
          // [true, result] or [false, "error text"]
          let answer;
          try {
            answer = parse(reply);
          } catch (error) {
            reject('invalid reply from the host: ' + String(error));
            return;
          }
          if (answer[0] === true) resolve(answer[1]);
          else reject(answer[1]);
        },
        (error) => reject(String(error && error.message !== undefined ? error.message : error)));
    });
  }

  Object.defineProperty(window, '__CHATBLOOMED__', {
    value: Object.freeze({ invoke }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
