#!/usr/bin/env node
// A Colyseus relay room measured beside truco-rooms by the same load client (truco-rooms-bench,
// relay mode). Rooms have two seats; every message from one seat is sent unchanged to the other.
//
// The load client speaks the plain relay protocol (/r/ROOM, text frames, {"joined":...}), so this
// process puts a thin WebSocket front before Colyseus: a connection to /r/ROOM gets a seat through
// Colyseus's matchmaker (create, then joinById), joins through Room._onJoin like Colyseus's own
// transport does, and every frame goes through the room's message machinery: it is handed to
// Room._onMessage as a ROOM_DATA_BYTES message, the room's onMessageBytes handler sends it on with
// client.sendBytes, and only the final write strips the Colyseus header so the text reaches the
// other seat unchanged. Colyseus's own WebSocket transport also listens, on another port.
//
// Usage: server.js [--listen 127.0.0.1:PORT] [--colyseus-port PORT]   (port 0 picks a free one)
// truco-rooms-bench --server starts it like truco-rooms: the flags meant for truco-rooms
// (--relay-bench, --rate, ...) are accepted and have no effect here. Prints
// "listening 127.0.0.1:PORT" when ready; SIGTERM ends it.
"use strict";

const http = require("http");
const { EventEmitter } = require("events");
const { WebSocketServer, WebSocket } = require("ws");
const core = require("@colyseus/core");
const { WebSocketTransport, WebSocketClient } = require("@colyseus/ws-transport");

const { Server, Room, matchMaker, Protocol, connectClientToRoom, createAuthContext } = core;

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}
if (process.argv.includes("--help")) {
  console.log("usage: server.js [--listen 127.0.0.1:PORT] [--colyseus-port PORT]");
  process.exit(0);
}
const listen = /^127\.0\.0\.1:(\d{1,5})$/.exec(option("--listen", "127.0.0.1:7351"));
if (!listen) {
  console.error("--listen takes 127.0.0.1:PORT (loopback only)");
  process.exit(2);
}

const MESSAGE_TYPE = 0;
// [ROOM_DATA_BYTES][type 0 as msgpack fixint]: what a Colyseus client puts before raw bytes.
const BYTES_HEADER = Buffer.from([Protocol.ROOM_DATA_BYTES, MESSAGE_TYPE]);
const JOIN_ACK = Buffer.from([Protocol.JOIN_ROOM]);
const TEXT = { binary: false };

class RelayRoom extends Room {
  onCreate() {
    this.maxClients = 2;
    this.autoDispose = true;
    this.onMessageBytes(MESSAGE_TYPE, (client, bytes) => {
      for (const other of this.clients) {
        if (other !== client) other.sendBytes(MESSAGE_TYPE, bytes);
      }
    });
  }
}

// What Room._onJoin expects of a client's socket: message/close events, readyState, close().
class FrontSocket extends EventEmitter {
  constructor(ws) {
    super();
    this.ws = ws;
    ws.on("message", (data) => this.emit("message", Buffer.concat([BYTES_HEADER, data])));
    ws.on("close", (code) => this.emit("close", code));
  }
  get readyState() {
    return this.ws.readyState;
  }
  send(data, options, cb) {
    this.ws.send(data, options, cb);
  }
  close(code, data) {
    this.ws.close(code, data);
  }
}

class FrontClient extends WebSocketClient {
  constructor(sessionId, socket, joinedText) {
    super(sessionId, socket);
    this.joinedText = joinedText;
  }
  raw(data, options, cb) {
    const code = data[0];
    if (code === Protocol.ROOM_DATA_BYTES) {
      this.ref.ws.send(data.subarray(BYTES_HEADER.length), TEXT, cb);
    } else if (code === Protocol.JOIN_ROOM) {
      // The Colyseus client answers JOIN_ROOM with JOIN_ROOM once it has the handshake.
      this.ref.ws.send(this.joinedText, TEXT, cb);
      setImmediate(() => this.ref.emit("message", JOIN_ACK));
    } else if (cb) {
      cb();
    }
  }
}

// ROOM -> Colyseus roomId of its room, and seats given so far.
const rooms = new Map();

async function seat(name) {
  let entry = rooms.get(name);
  if (!entry) {
    entry = { seats: 0, roomId: null, created: null };
    rooms.set(name, entry);
  }
  const number = entry.seats++;
  if (number > 1) return { number };
  let reservation;
  if (number === 0) {
    entry.created = matchMaker.create("relay", {});
    reservation = await entry.created;
    entry.roomId = reservation.roomId;
  } else {
    await entry.created;
    reservation = await matchMaker.joinById(entry.roomId, {});
  }
  return { number, reservation };
}

async function onConnection(ws, req) {
  const match = /^\/r\/([A-Za-z0-9_-]{1,64})$/.exec(req.url);
  if (!match) return ws.close(4404);
  const name = match[1];
  let given;
  try {
    given = await seat(name);
  } catch (e) {
    console.error(`room ${name}: ${e.message}`);
    return ws.close(1011);
  }
  if (given.number > 1) return ws.close(4409);
  const { reservation } = given;
  const room = matchMaker.getLocalRoomById(reservation.roomId);
  const socket = new FrontSocket(ws);
  const client = new FrontClient(
    reservation.sessionId,
    socket,
    JSON.stringify({ joined: name, seat: given.number }),
  );
  ws.on("close", () => {
    const entry = rooms.get(name);
    if (entry && --entry.seats <= 0) rooms.delete(name);
  });
  try {
    await connectClientToRoom(
      room,
      client,
      createAuthContext({ headers: req.headers, remoteAddress: req.socket.remoteAddress }),
      {},
    );
  } catch (e) {
    console.error(`room ${name}: ${e.message}`);
    ws.close(1011);
  }
}

async function main() {
  const transport = new WebSocketTransport({ server: http.createServer(), maxPayload: 64 * 1024 });
  const gameServer = new Server({ transport, greet: false, gracefullyShutdown: false });
  gameServer.define("relay", RelayRoom);
  await gameServer.listen(Number(option("--colyseus-port", 0)), "127.0.0.1");

  const front = http.createServer((req, res) => {
    res.writeHead(404);
    res.end();
  });
  const wss = new WebSocketServer({ noServer: true, maxPayload: 64 * 1024, perMessageDeflate: false });
  front.on("upgrade", (req, sock, head) => {
    wss.handleUpgrade(req, sock, head, (ws) => onConnection(ws, req));
  });
  front.listen(Number(listen[1]), "127.0.0.1", () => {
    console.log(`listening 127.0.0.1:${front.address().port}`);
  });
  process.on("SIGTERM", async () => {
    // Colyseus's own shutdown waits on every room; a loaded process gets 2 s for it.
    setTimeout(() => process.exit(0), 2000).unref();
    front.close();
    for (const ws of wss.clients) ws.terminate();
    await gameServer.gracefullyShutdown(false);
    process.exit(0);
  });
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
