// The main window's page. The program calls the functions below by name; clicks on the
// "button-" elements and the page's readiness go back to it over the web channel.
'use strict';

var REST_TEXT = 'サイボウズOfficeと同期';
var REST_IMAGE = 'sync.svg';
var BUSY_IMAGE = 'sync-busy.svg';
var WRITE_DELAY_MS = 3000;

var bridge = null;
var unsentClicks = [];
var writeTimer = 0;

function element(id) {
  return document.getElementById(id);
}

function setImage(src) {
  var image = element('button-image');
  if (image && image.getAttribute('src') !== src) image.setAttribute('src', src);
}

function showText(text) {
  var mes = element('mes');
  if (!mes) return;
  mes.textContent = text;
  mes.classList.add('enter');
  void mes.offsetWidth;  // lets the text start from invisible, so it fades in
  mes.classList.remove('enter');
}

function waitIn() {
  var wait = element('wait');
  if (!wait) return;
  wait.classList.remove('gone');
  wait.classList.add('on');
}

function waitOut() {
  var wait = element('wait');
  if (wait) wait.classList.remove('on');
}

function waitHide() {
  var wait = element('wait');
  if (!wait) return;
  wait.classList.add('gone');
  wait.classList.remove('on');
}

// Only one write_message() is ever pending. A run or a countdown that begins meanwhile drops
// it, so the rest text never replaces their texts.
function writeLater() {
  stopWrite();
  writeTimer = setTimeout(function () {
    writeTimer = 0;
    write_message();
  }, WRITE_DELAY_MS);
}

function stopWrite() {
  if (writeTimer) {
    clearTimeout(writeTimer);
    writeTimer = 0;
  }
}

function start_message() {
  stopWrite();
  setImage(BUSY_IMAGE);
  showText('サイボウズOfficeと同期中・・・');
  waitIn();
}

function end_message() {
  setImage(REST_IMAGE);
  waitOut();
  showText('同期が終了しました。');
  writeLater();
}

function write_message() {
  stopWrite();
  showText(REST_TEXT);
  var button = element('button-write_message');
  if (button) button.click();
}

function exit_message() {
  setImage(REST_IMAGE);
  waitOut();
  showText('自動終了はキャンセルしました。');
  writeLater();
}

function CountDown_message(n) {
  stopWrite();
  waitHide();
  var mes = element('mes');
  if (!mes) return;
  // Built from nodes: the number is shown as text, never read as markup.
  mes.textContent = '終了まで ' + n;
  mes.appendChild(document.createElement('br'));
  mes.appendChild(document.createTextNode('クリックでキャンセル'));
}

function sendClick(id) {
  if (bridge) {
    bridge.click(id);
  } else {
    unsentClicks.push(id);
  }
}

document.addEventListener('click', function (event) {
  var target = event.target;
  var button = target && target.closest ? target.closest('[id^="button-"]') : null;
  if (button) sendClick(button.id);
});

// The window's size is fixed by the frame; neither zoom nor dragging may change what it shows.
document.addEventListener('wheel', function (event) {
  if (event.ctrlKey) event.preventDefault();
}, {passive: false});
document.addEventListener('dragstart', function (event) {
  event.preventDefault();
});

function frameSize() {
  var frame = element('id_waku');
  if (!frame) return [0, 0];
  var box = frame.getBoundingClientRect();
  return [Math.round(box.width), Math.round(box.height)];
}

function connect() {
  // The styles are in place once scripts run; settle them before fades are allowed.
  void document.documentElement.offsetWidth;
  document.documentElement.classList.remove('loading');
  // Outside the program (e.g. opened in a browser) there is no channel; the page still shows.
  if (typeof QWebChannel === 'undefined' || typeof qt === 'undefined' || !qt.webChannelTransport) {
    return;
  }
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.bridge;
    var size = frameSize();
    bridge.ready(size[0], size[1]);
    unsentClicks.splice(0).forEach(function (id) {
      bridge.click(id);
    });
  });
}

new Image().src = BUSY_IMAGE;  // the busy image is there the moment a run starts

if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', connect);
} else {
  connect();
}
