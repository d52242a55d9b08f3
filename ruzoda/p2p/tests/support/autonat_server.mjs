// An AutoNAT v1 server for the internet-mode tests (/libp2p/autonat/1.0.0), loaded by the js peer
// (peer.mjs --autonat-server <mode>). The pinned js service will not dial the documentation ranges the
// tests' internet uses and answers from the connection it already has, so this one is our own: it reads
// the DIAL, dials the asker back on a fresh connection at the addresses that carry the IP it sees the
// asker at, and answers OK or E_DIAL_ERROR. Other modes answer badly on purpose:
//   refuse         E_DIAL_REFUSED (nothing dialled)
//   fail           E_DIAL_ERROR without dialling (a server that lies)
//   bad-request    E_BAD_REQUEST
//   unknown-status a response with status 999
//   garbage        bytes that are no protobuf message
//   oversized      a 9 KiB message
//   silent         reads the DIAL and never answers
// Every request is kept (asked) so tests can check what was sent and dialled.

export const PROTOCOL = '/libp2p/autonat/1.0.0'
const MAX_MESSAGE = 8192
const DIAL_LIMIT_MS = 15000

const encodeVarint = (n) => { const out = []; do { let b = n & 0x7f; n = Math.floor(n / 128); if (n > 0) b |= 0x80; out.push(b) } while (n > 0); return Buffer.from(out) }
const bytesField = (num, bytes) => Buffer.concat([encodeVarint((num << 3) | 2), encodeVarint(bytes.length), Buffer.from(bytes)])
const varintField = (num, n) => Buffer.concat([encodeVarint(num << 3), encodeVarint(n)])

// The fields of one protobuf message: [{ num, wire, value | bytes }]; throws on malformed input.
function fields (buf) {
  const out = []
  let at = 0
  const varint = () => {
    let n = 0
    let mul = 1
    for (;;) {
      if (at >= buf.length) throw new Error('truncated varint')
      const b = buf[at++]
      n += (b & 0x7f) * mul
      if ((b & 0x80) === 0) return n
      mul *= 128
      if (mul > 2 ** 63) throw new Error('varint too long')
    }
  }
  while (at < buf.length) {
    const key = varint()
    const num = Math.floor(key / 8)
    const wire = key & 7
    if (wire === 0) out.push({ num, wire, value: varint() })
    else if (wire === 2) {
      const len = varint()
      if (at + len > buf.length) throw new Error('truncated field')
      out.push({ num, wire, bytes: buf.subarray(at, at + len) })
      at += len
    } else throw new Error(`unsupported wire type ${wire}`)
  }
  return out
}

// Reads one varint-length-prefixed message from an async source.
async function readMessage (source) {
  const it = source[Symbol.asyncIterator]()
  let held = Buffer.alloc(0)
  const more = async () => {
    const { value, done } = await it.next()
    if (done) throw new Error('stream ended early')
    held = Buffer.concat([held, Buffer.from(value.subarray())])
  }
  let len = 0
  let mul = 1
  let at = 0
  for (;;) {
    while (held.length <= at) await more()
    const b = held[at++]
    len += (b & 0x7f) * mul
    if ((b & 0x80) === 0) break
    mul *= 128
    if (at > 4) throw new Error('length too long')
  }
  if (len > MAX_MESSAGE) throw new Error('message too large')
  while (held.length < at + len) await more()
  return held.subarray(at, at + len)
}

function parseDial (body) {
  const out = { type: null, peer: null, addrs: [] }
  for (const f of fields(body)) {
    if (f.num === 1 && f.wire === 0) out.type = f.value
    if (f.num === 2 && f.wire === 2) {
      for (const d of fields(f.bytes)) {
        if (d.num !== 1 || d.wire !== 2) continue
        for (const p of fields(d.bytes)) {
          if (p.num === 1 && p.wire === 2) out.peer = Buffer.from(p.bytes)
          if (p.num === 2 && p.wire === 2) out.addrs.push(Buffer.from(p.bytes))
        }
      }
    }
  }
  return out
}

const response = (status, text, addrBytes) => {
  const parts = [varintField(1, status)]
  if (text) parts.push(bytesField(2, Buffer.from(text)))
  if (addrBytes) parts.push(bytesField(3, addrBytes))
  return Buffer.concat([varintField(1, 1), bytesField(3, Buffer.concat(parts))])
}

export async function serveAutonat (node, { mode, multiaddr, peerIdFromMultihash, digestDecode }) {
  const state = { mode, asked: [] }
  const hostOf = (ma) => ma.toOptions().host
  await node.handle(PROTOCOL, async ({ stream, connection }) => {
    const record = { peer: connection.remotePeer.toString(), from: connection.remoteAddr.toString(), addrs: [], dialled: [], status: null }
    state.asked.push(record)
    try {
      const dial = parseDial(await readMessage(stream.source))
      record.addrs = dial.addrs.map(b => { try { return multiaddr(b).toString() } catch { return '(unparsable)' } })
      let body
      if (state.mode === 'silent') return
      else if (state.mode === 'garbage') body = Buffer.from([0xff, 0xff, 0xff, 0xff, 0x0f])
      else if (state.mode === 'oversized') body = Buffer.alloc(9 * 1024, 0x41)
      else if (state.mode === 'unknown-status') body = response(999, 'what', null)
      else if (state.mode === 'fail') body = response(100, 'failed by test', null)
      else if (state.mode === 'refuse') body = response(101, 'refused by test', null)
      else if (state.mode === 'bad-request') body = response(200, 'bad request by test', null)
      else if (dial.type !== 0 || dial.peer == null) body = response(200, 'not a dial', null)
      else {
        let asker
        try { asker = peerIdFromMultihash(digestDecode(dial.peer)) } catch { asker = null }
        if (asker == null || !asker.equals(connection.remotePeer)) body = response(200, 'peer id mismatch', null)
        else {
          // Only the IP the asker is seen at, so nobody can make this server dial a third party.
          const seen = hostOf(connection.remoteAddr)
          const targets = []
          for (const s of record.addrs) {
            try {
              const ma = multiaddr(s)
              if (hostOf(ma) === seen && !s.includes('/p2p-circuit')) targets.push(ma.getPeerId() == null ? ma.encapsulate(`/p2p/${asker.toString()}`) : ma)
            } catch {}
          }
          if (targets.length === 0) body = response(101, 'no address at the observed IP', null)
          else {
            let error = ''
            let okAddr = null
            for (const target of targets) {
              record.dialled.push(target.toString())
              try {
                const conn = await node.dial(target, { force: true, signal: AbortSignal.timeout(DIAL_LIMIT_MS) })
                if (conn.id === connection.id) throw new Error('dial reused the asking connection')
                okAddr = conn.remoteAddr.decapsulateCode(421).bytes
                await conn.close().catch(() => {})
                break
              } catch (err) { error = err.message ?? String(err) }
            }
            body = okAddr != null ? response(0, '', okAddr) : response(100, error || 'dial failed', targets[targets.length - 1].bytes)
          }
        }
      }
      try { record.status = fields(fields(body).find(f => f.num === 3)?.bytes ?? Buffer.alloc(0)).find(f => f.num === 1)?.value ?? null } catch { record.status = null }
      await stream.sink([Buffer.concat([encodeVarint(body.length), body])])
    } catch (err) {
      record.error = err.message
      stream.abort(err)
    }
  }, { maxInboundStreams: 16, maxOutboundStreams: 16 })
  return state
}
