'use strict';
// The KOLVEN front panel and slave monitors in a browser. The server sends
// each unit's whole state on every change; render(state) draws that unit
// from it. The cursor blink and the DMX flicker run here at the recorder's
// 50 ms tick. A key press is sent once while live and never kept for later.

const TEXTS = {
  ja: {
    remote: 'リモート', slave: 'スレーブ %1', connect: '接続', disconnect: '切断',
    connectName: '接続', disconnectName: '切断', slaveConnectName: '接続', slaveDisconnectName: '切断',
    display: '表示', displayInfo: 'レコーダーの表示、2 行',
    dmxOn: 'DMX 受信中', dmxOff: 'DMX 受信なし', dmxInfo: 'DMX を受信している間、点滅します',
    play: '再生', stop: '停止', left: '左', right: '右', keyInfo: 'レコーダーの %1 キー（キーボードの %2）',
    programs: 'プログラム一覧', release: 'ポートを解放', reclaim: 'ポートを取り戻す', released: 'ポートは解放されています',
    live: 'オンライン', offline: 'オフライン: 再接続しています…',
    take: '操作権を取る', holderYou: '操作権: このブラウザー', holderOther: '操作権: 他のブラウザー',
    holderNone: '操作権: なし', lost: '他のブラウザーが操作権を取りました',
    language: 'English', languageName: '言語', logout: 'ログアウト',
    password: 'パスワード', login: 'ログイン', wrong: 'パスワードが違います', wait: '%1 秒後にもう一度どうぞ',
    'e-not-in-control': '操作権がありません', 'e-not-remote': 'リモート操作中ではありません',
    'e-offline': 'ポートが開いていません', 'e-busy': '処理中です', 'e-bad-request': '受け付けられない要求です',
    'e-no-answer': '応答がありません', 'e-remote': 'すでにリモート操作中です', 'e-write-failed': '送信できませんでした',
    'e-no-unit': 'このユニットはありません', refused: '受け付けられませんでした',
  },
  en: {
    remote: 'Remote', slave: 'Slave %1', connect: 'Link', disconnect: 'Unlink',
    connectName: 'Connect to the recorder (remote mode on)',
    disconnectName: 'Disconnect from the recorder (remote mode off)',
    slaveConnectName: 'Connect to the slave unit (remote mode on)',
    slaveDisconnectName: 'Disconnect from the slave unit (remote mode off)',
    display: 'Display', displayInfo: "The recorder's display, two lines",
    dmxOn: 'DMX receiving', dmxOff: 'DMX not receiving', dmxInfo: 'Flashes while DMX is being received',
    play: 'Play', stop: 'Stop', left: 'Left', right: 'Right', keyInfo: "The recorder's %1 key (keyboard: %2)",
    programs: 'Program List', release: 'Release port', reclaim: 'Take port back', released: 'The port is released',
    live: 'Live', offline: 'Offline: reconnecting…',
    take: 'Take control', holderYou: 'Control: this browser', holderOther: 'Control: another browser',
    holderNone: 'Control: nobody', lost: 'Another browser took control',
    language: '日本語', languageName: 'Language', logout: 'Log out',
    password: 'Password', login: 'Log in', wrong: 'Wrong password', wait: 'Try again in %1 s',
    'e-not-in-control': 'Another browser has control', 'e-not-remote': 'Not in remote mode',
    'e-offline': 'The port is not open', 'e-busy': 'Busy', 'e-bad-request': 'Request not accepted',
    'e-no-answer': 'No response', 'e-remote': 'Already in remote mode', 'e-write-failed': 'Could not be sent',
    'e-no-unit': 'No such unit', refused: 'Not accepted',
  },
};

// The seven keys left to right: the number sent, the name printed on the
// unit, the accessible name's text key (else the printed name), the cap
// colour, the keyboard key that presses it (its name printed under the cap
// where the desktop window prints it).
const KEYS = [
  {key: 4, printed: 'MENU', cap: 'blue', keyboard: 'F5', legend: true},
  {key: 5, printed: '←', name: 'left', cap: 'white', keyboard: 'ArrowLeft'},
  {key: 6, printed: '→', name: 'right', cap: 'white', keyboard: 'ArrowRight'},
  {key: 7, printed: 'ENTER', cap: 'grey', wide: true, keyboard: 'Enter'},
  {key: 3, printed: 'REC', cap: 'red', gap: true, keyboard: 'F9', legend: true},
  {key: 2, printed: '■', name: 'stop', cap: 'white', keyboard: 'F10', legend: true},
  {key: 1, printed: '▶', name: 'play', cap: 'yellow', keyboard: 'F11', legend: true},
];

const TICK_MS = 50;
const RECONNECT_MAX_MS = 1000;
const SLEEP_MS = 5000; // hidden longer than this: the socket is opened afresh

const units = new Map(); // unit number -> {state, el: {...}}
let lang = chooseLanguage();
let socket = null;
let live = false;
let control = {holder: null, you: false};
let nextId = 1;
const pending = new Map(); // request id -> what it was, for the answer
let tick = 0;
let retryMs = 0;
let retryTimer = 0;
let hiddenAt = 0;
let loggedIn = false;
let clientId = ''; // given by the server; asked for again on a reconnect, so control stays

const $ = (id) => document.getElementById(id);

function t(name, ...args) {
  const text = TEXTS[lang][name] ?? TEXTS.en[name] ?? name;
  return args.reduce((result, arg, i) => result.replace('%' + (i + 1), arg), text);
}

function chooseLanguage() {
  let stored = null;
  try { stored = localStorage.getItem('kolven-lang'); } catch (e) { /* storage off */ }
  if (stored === 'ja' || stored === 'en') return stored;
  const first = (navigator.languages && navigator.languages[0]) || navigator.language || 'ja';
  return first.toLowerCase().startsWith('ja') ? 'ja' : 'en';
}

function setLanguage(next) {
  lang = next;
  try { localStorage.setItem('kolven-lang', next); } catch (e) { /* storage off */ }
  applyTexts();
}

function el(tag, className, parent) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (parent) parent.appendChild(node);
  return node;
}

// ------------------------------------------------------------ unit drawing

function buildUnit(unit, kind) {
  const master = kind === 'master';
  const box = el('section', master ? 'unit master' : 'unit slave');
  box.dataset.unit = unit;
  const panel = el('div', 'panel', box);
  const e = {box};
  e.title = el('h2', 'title', panel);
  const face = el('div', 'face', panel);
  const screen = el('div', 'screen', face);
  e.lcd = el('pre', 'lcd', screen);
  e.lcd.setAttribute('role', 'textbox');
  e.lcd.setAttribute('aria-readonly', 'true');
  e.lcd.setAttribute('aria-multiline', 'true');
  e.lcd.tabIndex = 0;
  e.cells = [];
  for (let k = 0; k < 32; k++) {
    if (k === 16) e.lcd.appendChild(document.createTextNode('\n'));
    e.cells.push(el('span', 'cell', e.lcd));
    e.cells[k].textContent = ' ';
  }
  const dmx = el('div', 'dmx', screen);
  el('span', 'dmx-caption', dmx).textContent = 'DMX';
  e.led = el('span', 'led green', dmx);
  e.led.setAttribute('role', 'img');
  e.keys = [];
  if (master) {
    const keys = el('div', 'keys', face);
    for (const k of KEYS) {
      const b = el('button', 'key' + (k.wide ? ' wide' : '') + (k.gap ? ' gap' : ''), keys);
      b.type = 'button';
      b.dataset.key = k.key;
      el('span', /^[A-Z]/.test(k.printed) ? 'legend' : 'legend symbol', b).textContent = k.printed;
      el('span', 'cap ' + k.cap, b);
      el('span', 'fkey', b).textContent = k.legend ? k.keyboard : '';
      b.addEventListener('click', () => pressKey(unit, k.key));
      e.keys.push({button: b, def: k});
    }
  }
  const ports = el('fieldset', 'ports', box);
  e.remote = el('legend', '', ports);
  e.com = el('span', 'com', ports);
  e.status = el('span', 'status', ports);
  e.connect = el('button', 'action connect', ports);
  e.disconnect = el('button', 'action disconnect', ports);
  e.release = el('button', 'action release', ports);
  e.connect.addEventListener('click', () => request({type: 'connect', unit}));
  e.disconnect.addEventListener('click', () => request({type: 'disconnect', unit}));
  e.release.addEventListener('click', () => {
    const state = units.get(unit).state;
    request({type: state.held === false ? 'reclaim' : 'release', unit});
  });
  if (master) {
    e.list = el('button', 'action list', ports);
    e.list.addEventListener('click', () => request({type: 'list', unit}));
    e.firmware = el('span', 'firmware', ports);
  }
  for (const b of [e.connect, e.disconnect, e.release, e.list]) if (b) b.type = 'button';
  e.reason = el('p', 'reason', box);
  return e;
}

// Places a unit's box among the others: the front panel first, then the
// slave monitors in their order.
function placeUnit(unit, box) {
  const list = $('units');
  for (const other of list.children) {
    if (Number(other.dataset.unit) > unit) {
      list.insertBefore(box, other);
      return;
    }
  }
  list.appendChild(box);
}

// A character with no glyph in the display's font shows as a blank cell.
function cellText(ch) {
  const c = ch.charCodeAt(0);
  return c < 0x20 || (c >= 0x80 && c < 0xa0) ? ' ' : ch;
}

function rowCells(row) {
  const chars = Array.from(typeof row === 'string' ? row : '').slice(0, 16);
  while (chars.length < 16) chars.push(' ');
  return chars.map(cellText);
}

// Draws one unit from its whole state message.
function render(state) {
  if (!state || typeof state !== 'object' || !Number.isInteger(state.unit) || state.unit < 0 || state.unit > 7) return;
  let entry = units.get(state.unit);
  const kind = state.unit === 0 ? 'master' : 'slave';
  if (!entry) {
    entry = {state: null, el: buildUnit(state.unit, kind)};
    units.set(state.unit, entry);
    placeUnit(state.unit, entry.el.box);
  }
  entry.state = state;
  const e = entry.el;
  const lcd = state.lcd || {};
  const rows = Array.isArray(lcd.rows) ? lcd.rows : [];
  const chars = rowCells(rows[0]).concat(rowCells(rows[1]));
  for (let k = 0; k < 32; k++) if (e.cells[k].textContent !== chars[k]) e.cells[k].textContent = chars[k];
  e.lcd.classList.toggle('lit', !!lcd.lit);
  const cursor = lcd.cursor || {};
  entry.cursor = cursor.on && cursor.row >= 0 && cursor.row < 2 && cursor.col >= 0 && cursor.col < 16
    ? cursor.row * 16 + cursor.col : -1;
  drawCursor(entry);
  entry.flicker = live && state.dmx === true;
  drawLed(entry);
  drawTexts(entry);
  drawEnabled(entry);
}

function drawCursor(entry) {
  const on = entry.cursor >= 0 && tick % 10 < 5;
  entry.el.cells.forEach((cell, k) => cell.classList.toggle('cursor', on && k === entry.cursor));
}

function drawLed(entry) {
  const colour = entry.flicker ? (tick % 2 === 0 ? 'lime' : 'black') : 'green';
  const led = entry.el.led;
  if (!led.classList.contains(colour)) {
    led.classList.remove('green', 'lime', 'black');
    led.classList.add(colour);
  }
}

function drawTexts(entry) {
  const e = entry.el;
  const s = entry.state;
  const master = s.unit === 0;
  e.title.textContent = master ? 'VARNELOT' : t('slave', s.unit);
  e.box.setAttribute('aria-label', master ? 'VARNELOT' : t('slave', s.unit));
  e.lcd.setAttribute('aria-label', t('display'));
  e.lcd.title = t('displayInfo');
  e.led.setAttribute('aria-label', entry.flicker ? t('dmxOn') : t('dmxOff'));
  e.led.title = t('dmxInfo');
  for (const {button, def} of e.keys) {
    const name = def.name ? t(def.name) : def.printed;
    button.setAttribute('aria-label', name);
    button.title = t('keyInfo', def.printed, {ArrowLeft: '←', ArrowRight: '→'}[def.keyboard] ?? def.keyboard);
  }
  e.remote.textContent = t('remote');
  e.com.textContent = 'COM' + (Number.isInteger(s.port) && s.port > 0 ? s.port : '--');
  e.status.textContent = s.port > 0 ? (s.portOk ? 'OK' : 'NG') : '--';
  e.status.classList.toggle('ng', s.port > 0 && !s.portOk);
  const reason = s.reason === 'released' ? t('released') : s.reason;
  e.reason.textContent = !s.portOk && typeof reason === 'string' ? reason : '';
  e.connect.textContent = t('connect');
  e.disconnect.textContent = t('disconnect');
  e.connect.setAttribute('aria-label', t(master ? 'connectName' : 'slaveConnectName'));
  e.disconnect.setAttribute('aria-label', t(master ? 'disconnectName' : 'slaveDisconnectName'));
  e.release.textContent = s.held === false ? t('reclaim') : t('release');
  if (e.list) e.list.textContent = t('programs');
  if (e.firmware) e.firmware.textContent = typeof s.firmware === 'string' && s.firmware ? 'ZODOVUD V' + s.firmware : '';
}

function drawEnabled(entry) {
  const e = entry.el;
  const s = entry.state;
  const idle = live && !s.busy;
  for (const {button} of e.keys) button.disabled = !(live && s.remote);
  e.connect.disabled = !(idle && s.portOk && !s.remote && s.held !== false);
  e.disconnect.disabled = !(live && s.remote);
  e.release.disabled = !idle;
  if (e.list) e.list.disabled = !(idle && s.remote);
}

function renderAll() {
  for (const entry of units.values()) render(entry.state);
}

// ------------------------------------------------------------- page texts

function applyTexts() {
  document.documentElement.lang = lang;
  $('lang').textContent = t('language');
  $('lang').setAttribute('aria-label', t('languageName') + ': ' + t('language'));
  $('take').textContent = t('take');
  $('logout').textContent = t('logout');
  $('password-label').textContent = t('password');
  $('login-button').textContent = t('login');
  $('programs-title').textContent = t('programs');
  drawLive();
  drawControl();
  renderAll();
}

function drawLive() {
  document.body.classList.toggle('offline', !live);
  $('live').textContent = live ? t('live') : t('offline');
  $('take').disabled = !live || control.you;
}

function drawControl() {
  $('holder').textContent = control.you ? t('holderYou') : control.holder ? t('holderOther') : t('holderNone');
  $('take').disabled = !live || control.you;
}

function notify(text) {
  $('notice').textContent = text;
}

function renderPrograms(message) {
  const body = $('program-lines');
  body.textContent = '';
  const lines = Array.isArray(message.lines) ? message.lines : [];
  for (const line of lines) {
    const cell = el('td', line && line.grey ? 'grey' : '', el('tr', '', body));
    cell.textContent = line && typeof line.text === 'string' ? line.text : '';
  }
  $('csv').href = '/api/programs/' + message.unit + '.csv';
  $('json').href = '/api/programs/' + message.unit + '.json';
  $('programs').hidden = false;
}

// -------------------------------------------------------------- the socket

// Sends a request now, or not at all: nothing is kept while offline.
function request(message) {
  if (!live || !socket || socket.readyState !== WebSocket.OPEN) return false;
  message.id = nextId++;
  pending.set(message.id, message.type);
  socket.send(JSON.stringify(message));
  return true;
}

function pressKey(unit, key) {
  request({type: 'key', unit, key});
}

function receive(message) {
  switch (message.type) {
    case 'hello':
      clientId = typeof message.client === 'string' && /^[A-Za-z0-9_-]{1,32}$/.test(message.client)
        ? message.client : '';
      setLive(true);
      break;
    case 'state':
      render(message);
      break;
    case 'control': {
      const lost = control.you && !message.you;
      control = {holder: message.holder ?? null, you: !!message.you};
      drawControl();
      if (lost) notify(t('lost'));
      break;
    }
    case 'result': {
      const what = pending.get(message.id);
      pending.delete(message.id);
      if (what && !message.ok) {
        const reason = 'e-' + message.error;
        notify(Object.hasOwn(TEXTS[lang], reason) ? t(reason) : t('refused'));
      } else if (what) {
        notify('');
      }
      break;
    }
    case 'programs':
      renderPrograms(message);
      break;
    default:
      break;
  }
}

function setLive(next) {
  if (live === next) return;
  live = next;
  if (!live) pending.clear();
  drawLive();
  renderAll();
}

function connect() {
  clearTimeout(retryTimer);
  retryTimer = 0;
  if (socket) return;
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  let ws;
  try {
    const again = clientId ? '?client=' + encodeURIComponent(clientId) : '';
    ws = new WebSocket(scheme + '//' + location.host + '/ws' + again);
  } catch (e) {
    retry();
    return;
  }
  socket = ws;
  ws.onopen = () => { retryMs = 0; };
  ws.onmessage = (event) => {
    if (socket !== ws || typeof event.data !== 'string') return;
    let message;
    try { message = JSON.parse(event.data); } catch (e) { return; }
    if (message && typeof message === 'object') receive(message);
  };
  ws.onclose = () => {
    if (socket !== ws) return;
    socket = null;
    setLive(false);
    retry();
  };
}

// Drops the socket at once, e.g. when the network goes away, and tries again.
function dropSocket() {
  const ws = socket;
  socket = null;
  if (ws) ws.close();
  setLive(false);
}

function retry() {
  if (retryTimer) return;
  retryMs = Math.min(RECONNECT_MAX_MS, retryMs ? retryMs * 2 : 250);
  retryTimer = setTimeout(() => { retryTimer = 0; start(); }, retryMs);
}

// Asks who we are: logged in opens the socket, 401 shows the login form,
// anything else is tried again shortly.
async function start() {
  if (socket) return;
  let answer;
  try {
    answer = await fetch('/api/me', {credentials: 'same-origin', cache: 'no-store'});
  } catch (e) {
    retry();
    return;
  }
  if (answer.status === 401) {
    showLogin(true);
    return;
  }
  if (!answer.ok) {
    retry();
    return;
  }
  showLogin(false);
  connect();
}

function showLogin(show) {
  loggedIn = !show;
  $('login').hidden = !show;
  $('logout').hidden = show;
  if (show) $('password').focus();
}

async function login(event) {
  event.preventDefault();
  const body = new URLSearchParams({password: $('password').value});
  let answer;
  try {
    answer = await fetch('/login', {method: 'POST', body, credentials: 'same-origin'});
  } catch (e) {
    $('login-error').textContent = t('offline');
    return;
  }
  $('password').value = '';
  if (answer.status === 429) {
    $('login-error').textContent = t('wait', answer.headers.get('Retry-After') || '1');
  } else if (!answer.ok) {
    $('login-error').textContent = t('wrong');
  } else {
    $('login-error').textContent = '';
    showLogin(false);
    start();
  }
}

async function logout() {
  try { await fetch('/logout', {method: 'POST', credentials: 'same-origin'}); } catch (e) { /* shown below */ }
  dropSocket();
  showLogin(true);
}

// ------------------------------------------------------------------ ticks

function onTick() {
  tick = (tick + 1) % 1000;
  for (const entry of units.values()) {
    if (entry.cursor >= 0) drawCursor(entry);
    if (entry.flicker) drawLed(entry);
  }
}

// The desktop's keyboard keys for the recorder's keys, once per press (no
// auto-repeat); Enter on a focused control stays that control's.
function keyboardKey(event) {
  if (event.repeat || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
  const def = KEYS.find((k) => k.keyboard === event.key);
  const target = event.target;
  if (!def || target instanceof HTMLInputElement) return;
  if (def.keyboard === 'Enter' && (target instanceof HTMLButtonElement || target instanceof HTMLAnchorElement)) return;
  const master = units.get(0);
  const entry = master && master.el.keys.find((k) => k.def === def);
  if (!entry) return;
  event.preventDefault();
  if (!entry.button.disabled) pressKey(0, def.key);
}

function wakeUp() {
  if (!loggedIn && !$('login').hidden) return;
  if (socket && socket.readyState === WebSocket.OPEN) return;
  retryMs = 0;
  if (!socket) start();
}

document.addEventListener('visibilitychange', () => {
  if (document.hidden) {
    hiddenAt = Date.now();
    return;
  }
  // After a sleep the socket may look open while its peer is long gone:
  // open a fresh one, which brings the whole state again.
  if (hiddenAt && Date.now() - hiddenAt > SLEEP_MS && socket) dropSocket();
  hiddenAt = 0;
  wakeUp();
});
window.addEventListener('online', wakeUp);
window.addEventListener('offline', () => { dropSocket(); retry(); });
$('lang').addEventListener('click', () => setLanguage(lang === 'ja' ? 'en' : 'ja'));
$('take').addEventListener('click', () => request({type: 'take-control'}));
$('logout').addEventListener('click', logout);
$('login').addEventListener('submit', login);
document.addEventListener('keydown', keyboardKey);

applyTexts();
setInterval(onTick, TICK_MS);
start();
