<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>ErrorBox</name>
    <message>
        <source>エラー</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>不明なエラーです</source>
        <translation>Unknown error</translation>
    </message>
    <message>
        <source>設定を保存できませんでした。
%1
%2</source>
        <translation>The settings could not be saved.
%1
%2</translation>
    </message>
    <message>
        <source>スレーブモニタ %1 を起動できませんでした。
%2
%3</source>
        <translation>Slave monitor %1 could not be started.
%2
%3</translation>
    </message>
</context>
<context>
    <name>FormCore</name>
    <message>
        <source>レコーダーのつながるポート。Alt+↓ で一覧を開きます</source>
        <translation>The port the recorder is connected to. Alt+Down opens the list</translation>
    </message>
</context>
<context>
    <name>Launcher</name>
    <message>
        <source>ショートカットから起動するプログラムが分かりません</source>
        <translation>The shortcut names no program to start</translation>
    </message>
    <message>
        <source>ファイルが見つかりません</source>
        <translation>File not found</translation>
    </message>
</context>
<context>
    <name>PanelButton</name>
    <message>
        <source>接続</source>
        <translation>Link</translation>
    </message>
    <message>
        <source>切断</source>
        <translation>Unlink</translation>
    </message>
    <message>
        <source>選んだポートのレコーダーをリモート操作にします</source>
        <translation>Puts the recorder on the chosen port under remote control</translation>
    </message>
    <message>
        <source>レコーダーのリモート操作を終えます</source>
        <translation>Ends the remote control of the recorder</translation>
    </message>
</context>
<context>
    <name>PortHint</name>
    <message>
        <source>ポートが選ばれていません</source>
        <translation>No port is selected</translation>
    </message>
    <message>
        <source>%1 が見つかりません (%2)。装置の接続を確かめ、ポートを選び直してください。</source>
        <translation>%1 is not found (%2). Check the device&apos;s connection and choose the port again.</translation>
    </message>
    <message>
        <source>%1 を開く権限がありません (%2)。ユーザーを dialout グループに加え (sudo adduser $USER dialout)、ログインし直してください。</source>
        <translation>No permission to open %1 (%2). Add the user to the dialout group (sudo adduser $USER dialout) and log in again.</translation>
    </message>
    <message>
        <source>%1 は他のプログラムが使用中です (%2)。</source>
        <translation>%1 is in use by another program (%2).</translation>
    </message>
    <message>
        <source>%1 の通信設定ができません (%2)。</source>
        <translation>%1 cannot be set up for communication (%2).</translation>
    </message>
    <message>
        <source>%1 を開けません (%2)。</source>
        <translation>%1 cannot be opened (%2).</translation>
    </message>
    <message>
        <source>COM%1 は使えません (COM1..COM%2)</source>
        <translation>COM%1 cannot be used (COM1..COM%2)</translation>
    </message>
</context>
<context>
    <name>PortList</name>
    <message>
        <source>COM 番号を付けられない装置があります: %1。COM1〜COM%2 がすべて使われているか、ポートの登録フォルダー (%3) に書き込めません。使わない COM 番号を消すと付けられます。</source>
        <translation>Some devices have no COM number: %1. COM1 to COM%2 are all taken, or the port folder (%3) cannot be written. Delete a COM number you no longer use to free one.</translation>
    </message>
</context>
<context>
    <name>Session</name>
    <message>
        <source>応答がありません</source>
        <translation>No response</translation>
    </message>
</context>
<context>
    <name>SlaveMonitors</name>
    <message>
        <source>このデスクトップ (Wayland) ではスレーブモニタをパネルの下に並べられません。
並べるには X11 または XWayland で起動してください。</source>
        <translation>On this desktop (Wayland) the slave monitors cannot be stacked under the panel.
To stack them, start the program on X11 or XWayland.</translation>
    </message>
</context>
<context>
    <name>kolven::TAboutBox</name>
    <message>
        <source>バージョン情報</source>
        <translation>About</translation>
    </message>
</context>
<context>
    <name>kolven::TDedEzaForm</name>
    <message>
        <source>スレーブ %1</source>
        <translation>Slave %1</translation>
    </message>
    <message>
        <source>接続</source>
        <translation>Connect to the slave unit (remote mode on)</translation>
    </message>
    <message>
        <source>切断</source>
        <translation>Disconnect from the slave unit (remote mode off)</translation>
    </message>
    <message>
        <source>マスターからこのウィンドウが見えません。
%1</source>
        <translation>The front panel cannot see this window.
%1</translation>
    </message>
</context>
<context>
    <name>kolven::TKolvenForm</name>
    <message>
        <source>リモート</source>
        <translation>Remote</translation>
    </message>
    <message>
        <source>スレーブ</source>
        <translation>Slaves</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>プログラム一覧(&amp;L)</source>
        <translation>Program &amp;List</translation>
    </message>
    <message>
        <source>Zym Webサイト(&amp;W)</source>
        <translation>Zym &amp;Website</translation>
    </message>
    <message>
        <source>バージョン情報(&amp;A)</source>
        <translation>&amp;About</translation>
    </message>
    <message>
        <source>無し</source>
        <translation>0</translation>
    </message>
    <message>
        <source>プログラム一覧</source>
        <translation>Program List</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>接続</source>
        <translation>Connect to the recorder (remote mode on)</translation>
    </message>
    <message>
        <source>切断</source>
        <translation>Disconnect from the recorder (remote mode off)</translation>
    </message>
    <message>
        <source>再生</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>左</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>右</source>
        <translation>Right</translation>
    </message>
    <message>
        <source>レコーダーの %1 キー（キーボードの %2）</source>
        <translation>The recorder&apos;s %1 key (keyboard: %2)</translation>
    </message>
    <message>
        <source>開くスレーブモニターの数。Alt+↓ で一覧を開きます</source>
        <translation>How many slave monitors to open. Alt+Down opens the list</translation>
    </message>
    <message>
        <source>KolvenUtl とスレーブモニターを閉じます</source>
        <translation>Closes KolvenUtl and its slave monitors</translation>
    </message>
</context>
<context>
    <name>kolven::ui::LcdView</name>
    <message>
        <source>表示</source>
        <translation>Display</translation>
    </message>
    <message>
        <source>レコーダーの表示、2 行</source>
        <translation>The recorder&apos;s display, two lines</translation>
    </message>
    <message>
        <source>表示の 1 文字</source>
        <translation>One character of the display</translation>
    </message>
</context>
<context>
    <name>kolven::ui::RcvLed</name>
    <message>
        <source>DMX を受信している間、点滅します</source>
        <translation>Flashes while DMX is being received</translation>
    </message>
    <message>
        <source>DMX 受信中</source>
        <translation>DMX receiving</translation>
    </message>
    <message>
        <source>DMX 受信なし</source>
        <translation>DMX not receiving</translation>
    </message>
</context>
</TS>
