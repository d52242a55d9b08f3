// What both js libp2p peers of the tests share, whatever their transport: the test protocols they
// serve, the events they report and the JSON-line commands that drive them. The libp2p parts come from
// the caller (each peer has its own node_modules); this file needs only node itself.
import { createHash, randomBytes } from 'node:crypto'

export const ECHO = '/test/echo/1.0.0'
export const SINK = '/test/sink/1.0.0'
export const STALL = '/test/stall/1.0.0'
// Tells how the opener ended its stream: the server reads to the end and reports "close-seen" with
// kind "eof" (a clean end of writing), "reset" (a reset) or "error" (anything else).
export const CLOSE = '/test/close/1.0.0'
export const CHUNK = 256 * 1024

export const streamOptions = { maxInboundStreams: 256, maxOutboundStreams: 256 }

export const makeEmit = () => (line) => process.stdout.write(JSON.stringify(line) + '\n')

// Connection and identify events; returns the identify results by peer id text.
export function reportEvents (node, emit) {
  const identified = new Map()
  node.addEventListener('connection:open', (evt) => {
    const c = evt.detail
    emit({ event: 'connected', peer: c.remotePeer.toString(), direction: c.direction, conn: c.id, addr: c.remoteAddr.toString() })
  })
  node.addEventListener('connection:close', (evt) => {
    const c = evt.detail
    emit({ event: 'disconnected', peer: c.remotePeer.toString(), conn: c.id })
  })
  node.addEventListener('peer:discovery', (evt) => {
    emit({ event: 'peer-found', peer: evt.detail.id.toString(), addrs: evt.detail.multiaddrs.map(a => a.toString()) })
  })
  node.addEventListener('peer:identify', (evt) => {
    identified.set(evt.detail.peerId.toString(), evt.detail)
    emit({ event: 'identified', peer: evt.detail.peerId.toString() })
  })
  return identified
}

const isReset = (err) => /reset/i.test(`${err.name} ${err.code} ${err.message}`)

export async function serveTestProtocols (node, emit) {
  await node.handle(ECHO, async ({ stream }) => {
    try { await stream.sink(stream.source) } catch (err) { stream.abort(err) }
  }, streamOptions)
  await node.handle(SINK, async ({ stream }) => {
    let total = 0n
    for await (const chunk of stream.source) total += BigInt(chunk.byteLength)
    const count = Buffer.alloc(8)
    count.writeBigUInt64BE(total)
    await stream.sink([count])
  }, streamOptions)
  await node.handle(STALL, async () => { /* never reads: the writer must stop at the window */ }, streamOptions)
  await node.handle(CLOSE, async ({ stream }) => {
    let bytes = 0
    try {
      for await (const chunk of stream.source) bytes += chunk.byteLength
      emit({ event: 'close-seen', kind: 'eof', bytes })
    } catch (err) {
      emit({ event: 'close-seen', kind: isReset(err) ? 'reset' : 'error', bytes, error: err.message })
    }
  }, streamOptions)
}

export const listenAddrs = (node) => node.getMultiaddrs().map(a => a.decapsulateCode(421).toString())

// The commands of the shared JSON-line protocol. `libs` holds the caller's peerIdFromString and
// multiaddr; `identified` is what reportEvents returned. Fills `out` and returns true when `req.cmd`
// is one of them, false when it is not.
export function testCommands (node, libs, identified) {
  const { peerIdFromString, multiaddr } = libs
  const signalOf = (req) => AbortSignal.timeout(req.timeoutMs ?? 60000)
  const peerOf = (req) => peerIdFromString(req.peer)

  async function echoStream (req, peer, index) {
    const stream = await node.dialProtocol(peer, ECHO, { signal: signalOf(req) })
    const block = randomBytes(CHUNK)
    block.writeUInt32BE(index, 0)
    const sentHash = createHash('sha256')
    const receivedHash = createHash('sha256')
    const bytes = req.bytes ?? 1024
    let received = 0
    async function * source () {
      for (let done = 0; done < bytes;) {
        const n = Math.min(CHUNK, bytes - done)
        const piece = block.subarray(0, n)
        sentHash.update(piece)
        yield piece
        done += n
      }
    }
    const reading = (async () => {
      for await (const chunk of stream.source) {
        receivedHash.update(chunk.subarray())
        received += chunk.byteLength
      }
    })()
    await Promise.all([stream.sink(source()), reading])
    return { sent: sentHash.digest('hex'), received: receivedHash.digest('hex'), bytes: received, error: '' }
  }

  const commands = {
    info: async (req, out) => {
      out.peer = node.peerId.toString()
      out.cid = node.peerId.toCID().toString()
      out.addrs = listenAddrs(node)
    },
    connect: async (req, out) => {
      const addr = multiaddr(req.addr)
      const conn = await node.dial(addr, { signal: signalOf(req) })
      // A transport that secures itself may hand over whoever answered: the dialled id must match.
      const want = addr.getPeerId()
      if (want != null && conn.remotePeer.toString() !== want) {
        await conn.close().catch(() => {})
        throw new Error(`dialled ${want} but reached ${conn.remotePeer.toString()}`)
      }
      out.peer = conn.remotePeer.toString()
      out.remoteAddr = conn.remoteAddr.toString()
    },
    ping: async (req, out) => {
      out.rttUs = Math.round((await node.services.ping.ping(peerOf(req), { signal: signalOf(req) })) * 1000)
    },
    peerinfo: async (req, out) => {
      const id = peerOf(req)
      const info = identified.get(req.peer)
      let stored
      try { stored = await node.peerStore.get(id) } catch { stored = undefined }
      out.addrs = (stored?.addresses ?? []).map(a => a.multiaddr.toString())
      out.identified = info !== undefined
      if (info !== undefined) {
        out.protocols = stored?.protocols ?? info.protocols
        out.agentVersion = info.agentVersion ?? ''
        out.protocolVersion = info.protocolVersion ?? ''
        out.observedAddr = info.observedAddr?.toString() ?? ''
      }
      out.conns = node.getConnections(id).length
      out.remoteAddrs = node.getConnections(id).map(c => c.remoteAddr.toString())
      out.connected = out.conns > 0
    },
    echo: async (req, out) => {
      const peer = peerOf(req)
      const jobs = []
      for (let i = 0; i < (req.streams ?? 1); i++) {
        jobs.push(echoStream(req, peer, i).catch(err => ({ sent: '', received: '', bytes: 0, error: err.message })))
      }
      out.streams = await Promise.all(jobs)
      out.ok = out.streams.every(s => s.error === '')
    },
    sink: async (req, out) => {
      const stream = await node.dialProtocol(peerOf(req), SINK, { signal: signalOf(req) })
      const bytes = req.bytes ?? 2 ** 30
      const block = randomBytes(CHUNK)
      const start = process.hrtime.bigint()
      async function * source () {
        for (let done = 0; done < bytes;) {
          const n = Math.min(CHUNK, bytes - done)
          yield block.subarray(0, n)
          done += n
        }
      }
      await stream.sink(source())
      const chunks = []
      for await (const chunk of stream.source) chunks.push(chunk.subarray())
      const seconds = Number(process.hrtime.bigint() - start) / 1e9
      out.received = Number(Buffer.concat(chunks).readBigUInt64BE(0))
      out.seconds = seconds
      out.mbps = bytes / 1e6 / seconds
    },
    stall: async (req, out) => {
      const stream = await node.dialProtocol(peerOf(req), STALL, { signal: signalOf(req) })
      const step = 16 * 1024
      let accepted = 0
      let last = Date.now()
      const waitMs = req.waitMs ?? 500
      const writing = stream.sink((async function * () {
        while (accepted < 64 * 1024 * 1024) {
          yield new Uint8Array(step).fill(0x5a)
          accepted += step
          last = Date.now()
        }
      })()).catch(() => {})
      while (Date.now() - last < waitMs) await new Promise(resolve => setTimeout(resolve, 50))
      out.accepted = accepted
      stream.abort(new Error('stall test over'))
      await writing
    },
    fin: async (req) => {
      const stream = await node.dialProtocol(peerOf(req), CLOSE, { signal: signalOf(req) })
      await stream.sink([Buffer.from('hello')])
    },
    rst: async (req) => {
      const stream = await node.dialProtocol(peerOf(req), CLOSE, { signal: signalOf(req) })
      stream.abort(new Error('reset by test'))
    },
    open: async (req, out) => {
      const stream = await node.dialProtocol(peerOf(req), req.protocols, { signal: signalOf(req) })
      out.protocol = stream.protocol
      stream.abort(new Error('done'))
    },
    exchange: async (req, out) => {
      // Writes the bytes, ends writing and reads whatever comes back until the stream ends.
      const stream = await node.dialProtocol(peerOf(req), req.protocols, { signal: signalOf(req) })
      const chunks = []
      let readError = ''
      const reading = (async () => {
        try {
          for await (const chunk of stream.source) chunks.push(chunk.subarray())
        } catch (err) {
          readError = err.message
        }
      })()
      try {
        await stream.sink([Buffer.from(req.data ?? '', 'base64')])
      } catch (err) {
        readError = readError || err.message
      }
      await reading
      out.received = Buffer.concat(chunks).toString('base64')
      out.readError = readError
    },
    'close-peer': async (req) => {
      await node.hangUp(peerOf(req))
    }
  }
  return async (req, out) => {
    const command = Object.hasOwn(commands, req.cmd) ? commands[req.cmd] : undefined
    if (command === undefined) return false
    await command(req, out)
    return true
  }
}

// Answers the requests on standard input, one a line: `handle(req, out)` fills the reply and returns
// false for a command it does not know. "quit" and end of input stop the node.
export async function answerRequests (node, emit, handle) {
  const serve = async (req) => {
    const out = { ok: true }
    if (req.id !== undefined) out.req = req.id
    try {
      if (req.cmd === 'quit') {
        emit(out)
        await node.stop()
        process.exit(0)
      }
      if (!await handle(req, out)) {
        out.ok = false
        out.error = 'unknown command'
      }
    } catch (err) {
      out.ok = false
      out.error = err.message ?? String(err)
    }
    emit(out)
  }
  const readline = await import('node:readline')
  const lines = readline.createInterface({ input: process.stdin })
  lines.on('line', (line) => {
    let req
    try { req = JSON.parse(line) } catch { emit({ ok: false, error: 'bad request' }); return }
    serve(req)
  })
  lines.on('close', async () => { await node.stop(); process.exit(0) })
}
