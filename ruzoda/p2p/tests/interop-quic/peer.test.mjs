// Two js QUIC peers (peer.mjs) against each other on 127.0.0.1 and ::1: what the QUIC interoperability
// tests take for granted of the peer before they point it at our side. Listens on loopback only, port 0.
import { spawn } from 'node:child_process'
import { existsSync } from 'node:fs'
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'

const here = new URL('.', import.meta.url).pathname
const script = new URL('peer.mjs', import.meta.url).pathname
const missing = ['libp2p', '@chainsafe/libp2p-quic', '@chainsafe/libp2p-quic-linux-x64-gnu']
  .filter(m => !existsSync(`${here}node_modules/${m}`))
if (missing.length > 0) {
  const why = `js QUIC peer not installed (no ${missing.join(', ')}): run npm ci in ${here} (dev/deps.sh does)`
  // As the C++ tests do: a missing peer skips, except in CI, where a skipped run would prove nothing.
  const ci = process.env.CI === 'true' || process.env.CI === '1'
  console.log(ci ? `${why} (CI=true: a test whose peer is missing fails)` : `skipped: ${why}`)
  process.exit(ci ? 1 : 77)
}

const kLimitMs = 60000

// One peer process: requests carry an id, replies echo it as "req"; every other line is an event.
class Peer {
  constructor (args) {
    this.child = spawn(process.execPath, [script, ...args], { stdio: ['pipe', 'pipe', 'inherit'] })
    this.events = []
    this.waiters = []
    this.replies = new Map()
    this.nextId = 1
    this.buffer = ''
    this.exited = new Promise(resolve => this.child.on('exit', resolve))
    this.child.stdout.setEncoding('utf8')
    this.child.stdout.on('data', (text) => {
      this.buffer += text
      for (let nl = this.buffer.indexOf('\n'); nl >= 0; nl = this.buffer.indexOf('\n')) {
        const line = this.buffer.slice(0, nl)
        this.buffer = this.buffer.slice(nl + 1)
        let parsed
        try { parsed = JSON.parse(line) } catch { continue }
        if (parsed.req !== undefined && this.replies.has(parsed.req)) {
          this.replies.get(parsed.req)(parsed)
          this.replies.delete(parsed.req)
        } else if (parsed.event !== undefined) {
          this.events.push(parsed)
          this.waiters = this.waiters.filter(w => !w())
        }
      }
    })
  }

  async start () {
    const died = this.exited.then(code => { throw new Error(`peer exited (${code}) before it was ready`) })
    this.ready = await Promise.race([this.waitEvent(e => e.event === 'ready'), died])
    this.peer = this.ready.peer
    return this
  }

  dialAddr (prefix) {
    const addr = this.ready.addrs.find(a => a.startsWith(prefix))
    assert.ok(addr, `no ${prefix} address in ${JSON.stringify(this.ready.addrs)}`)
    return `${addr}/p2p/${this.peer}`
  }

  request (req, limitMs = kLimitMs) {
    const id = this.nextId++
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no reply to ${req.cmd}`)), limitMs)
      this.replies.set(id, (reply) => { clearTimeout(timer); resolve(reply) })
      this.child.stdin.write(JSON.stringify({ ...req, id }) + '\n')
    })
  }

  // The first kept or new event the predicate accepts, taken from the kept ones.
  waitEvent (match, limitMs = kLimitMs) {
    return new Promise((resolve, reject) => {
      const take = () => {
        const i = this.events.findIndex(match)
        if (i < 0) return false
        clearTimeout(timer)
        resolve(this.events.splice(i, 1)[0])
        return true
      }
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter(w => w !== take)
        reject(new Error(`no event after ${limitMs} ms; kept: ${JSON.stringify(this.events)}`))
      }, limitMs)
      if (!take()) this.waiters.push(take)
    })
  }

  // End of input stops the peer; one that does not is killed.
  async stop () {
    this.child.stdin.end()
    const killer = setTimeout(() => this.child.kill('SIGKILL'), 5000)
    await this.exited
    clearTimeout(killer)
  }
}

const eventIs = (name, peer) => (e) => e.event === name && (peer === undefined || e.peer === peer)
const quicOn = (loopback) => ['--listen', `${loopback}/udp/0/quic-v1`]
const bothWays = (a, b) => [[a, b, 'a to b'], [b, a, 'b to a']]

for (const loopback of ['/ip4/127.0.0.1', '/ip6/::1']) {
  describe(`two js QUIC peers on ${loopback}`, () => {
    let a, b
    before(async () => {
      a = await new Peer(quicOn(loopback)).start()
      b = await new Peer(quicOn(loopback)).start()
    })
    after(async () => { await Promise.all([a?.stop(), b?.stop()]) })

    test('listens on QUIC v1 with the port it got', () => {
      for (const p of [a, b]) {
        assert.equal(p.ready.addrs.length, 1, JSON.stringify(p.ready))
        assert.match(p.ready.addrs[0], new RegExp(`^${loopback.replaceAll('.', '\\.')}/udp/[1-9][0-9]*/quic-v1$`))
      }
    })

    test('the dial names the listener and each side the other', async () => {
      const reply = await a.request({ cmd: 'connect', addr: b.dialAddr(loopback) })
      assert.equal(reply.ok, true, JSON.stringify(reply))
      assert.equal(reply.peer, b.peer)
      assert.equal(reply.remoteAddr, b.dialAddr(loopback))
      const out = await a.waitEvent(eventIs('connected', b.peer))
      assert.equal(out.direction, 'outbound')
      const inbound = await b.waitEvent(eventIs('connected', a.peer))
      assert.equal(inbound.direction, 'inbound')
      assert.match(inbound.addr, /\/udp\/[0-9]+\/quic-v1\/p2p\//)
    })

    test('identify runs both ways and reports QUIC addresses', async () => {
      for (const [self, other] of bothWays(a, b)) {
        await self.waitEvent(eventIs('identified', other.peer))
        const info = await self.request({ cmd: 'peerinfo', peer: other.peer })
        assert.equal(info.identified, true, JSON.stringify(info))
        assert.equal(info.agentVersion, 'js-interop-quic-peer')
        for (const p of ['/test/echo/1.0.0', '/test/close/1.0.0', '/ipfs/ping/1.0.0', '/ipfs/id/1.0.0']) {
          assert.ok(info.protocols.includes(p), `${p} not in ${JSON.stringify(info.protocols)}`)
        }
        assert.ok(info.addrs.some(x => x.startsWith(other.ready.addrs[0])), JSON.stringify(info))
        assert.ok(info.observedAddr.startsWith(loopback) && info.observedAddr.includes('/quic-v1'), JSON.stringify(info))
        assert.equal(info.conns, 1)
      }
    })

    test('pings both ways', async () => {
      for (const [self, other] of bothWays(a, b)) {
        const reply = await self.request({ cmd: 'ping', peer: other.peer })
        assert.equal(reply.ok, true, JSON.stringify(reply))
        assert.ok(reply.rttUs >= 0)
      }
    })

    test('echoes 4 MiB each way on 8 streams with equal digests', async () => {
      const streams = 8
      const bytes = 512 * 1024 + 1000 // not a whole number of the writer's blocks
      for (const [self, other, way] of bothWays(a, b)) {
        const reply = await self.request({ cmd: 'echo', peer: other.peer, streams, bytes })
        assert.equal(reply.ok, true, `${way}: ${JSON.stringify(reply)}`)
        assert.equal(reply.streams.length, streams)
        for (const s of reply.streams) {
          assert.equal(s.sent.length, 64)
          assert.equal(s.received, s.sent, way)
          assert.equal(s.bytes, bytes, way)
        }
        // Each stream's block carries its index: no two streams may read alike.
        assert.equal(new Set(reply.streams.map(s => s.sent)).size, streams)
      }
    })

    test('tells FIN from reset both ways', async () => {
      for (const [self, other, way] of bothWays(a, b)) {
        assert.equal((await self.request({ cmd: 'fin', peer: other.peer })).ok, true)
        const fin = await other.waitEvent(eventIs('close-seen'))
        assert.equal(fin.kind, 'eof', `${way}: ${JSON.stringify(fin)}`)
        assert.equal(fin.bytes, 5)
        assert.equal((await self.request({ cmd: 'rst', peer: other.peer })).ok, true)
        const rst = await other.waitEvent(eventIs('close-seen'))
        assert.equal(rst.kind, 'reset', `${way}: ${JSON.stringify(rst)}`)
      }
    })

    test('an unknown protocol is refused and the connection survives', async () => {
      for (const [self, other, way] of bothWays(a, b)) {
        const reply = await self.request({ cmd: 'open', peer: other.peer, protocols: ['/nope/1.0.0'] })
        assert.equal(reply.ok, false, way)
        assert.match(reply.error, /protocol/i, JSON.stringify(reply))
        const known = await self.request({ cmd: 'open', peer: other.peer, protocols: ['/nope/1.0.0', '/test/echo/1.0.0'] })
        assert.equal(known.protocol, '/test/echo/1.0.0', JSON.stringify(known))
        assert.equal((await self.request({ cmd: 'ping', peer: other.peer })).ok, true)
      }
      assert.equal((await a.request({ cmd: 'peerinfo', peer: b.peer })).conns, 1)
    })

    test('closing the connection is seen on both sides', async () => {
      assert.equal((await a.request({ cmd: 'close-peer', peer: b.peer })).ok, true)
      await a.waitEvent(eventIs('disconnected', b.peer))
      await b.waitEvent(eventIs('disconnected', a.peer))
      assert.equal((await b.request({ cmd: 'peerinfo', peer: a.peer })).connected, false)
    })
  })
}

describe('identities of every key type', () => {
  let dialer
  before(async () => { dialer = await new Peer([]).start() })
  after(async () => { await dialer?.stop() })

  for (const keyType of ['secp256k1', 'RSA']) {
    test(`a ${keyType} listener is reached and named`, async () => {
      const listener = await new Peer([...quicOn('/ip4/127.0.0.1'), '--key-type', keyType]).start()
      try {
        const reply = await dialer.request({ cmd: 'connect', addr: listener.dialAddr('/ip4/') })
        assert.equal(reply.ok, true, JSON.stringify(reply))
        assert.equal(reply.peer, listener.peer)
        // The dial completes at the dialer's end of the handshake; under load the listener's
        // end (an RSA signature to check) can come later, and a ping before it fails.
        const deadline = Date.now() + 30000
        while (!(await listener.request({ cmd: 'peerinfo', peer: dialer.peer })).connected && Date.now() < deadline)
          await new Promise((resolve) => setTimeout(resolve, 50))
        const pinged = await listener.request({ cmd: 'ping', peer: dialer.peer })
        assert.equal(pinged.ok, true, JSON.stringify(pinged))
      } finally {
        await listener.stop()
      }
    })
  }

  test('a given key gives its peer id', async () => {
    const { generateKeyPair, privateKeyToProtobuf } = await import('@libp2p/crypto/keys')
    const { peerIdFromPrivateKey } = await import('@libp2p/peer-id')
    const key = await generateKeyPair('Ed25519')
    const hex = Buffer.from(privateKeyToProtobuf(key)).toString('hex')
    const listener = await new Peer([...quicOn('/ip4/127.0.0.1'), '--key', hex]).start()
    try {
      assert.equal(listener.peer, peerIdFromPrivateKey(key).toString())
      assert.equal((await dialer.request({ cmd: 'connect', addr: listener.dialAddr('/ip4/') })).peer, listener.peer)
    } finally {
      await listener.stop()
    }
  })
})

describe('dials that must fail', () => {
  let listener, refuser, dialer
  before(async () => {
    ;[listener, refuser, dialer] = await Promise.all([
      new Peer(quicOn('/ip4/127.0.0.1')).start(),
      new Peer([...quicOn('/ip4/127.0.0.1'), '--refuse-secured']).start(),
      new Peer([]).start()
    ])
  })
  after(async () => { await Promise.all([listener, refuser, dialer].map(p => p?.stop())) })

  test('a peer that is not the dialled one is refused', async () => {
    const wrong = listener.dialAddr('/ip4/').replace(listener.peer, refuser.peer)
    const reply = await dialer.request({ cmd: 'connect', addr: wrong, timeoutMs: 10000 })
    assert.equal(reply.ok, false, JSON.stringify(reply))
    assert.match(reply.error, new RegExp(`dialled ${refuser.peer} but reached ${listener.peer}`))
    // No connection to the one who answered is kept.
    await dialer.waitEvent(eventIs('disconnected', listener.peer))
  })

  test('a gater refusal once secured ends the connection', async () => {
    // QUIC's handshake ends on the dialer first, so its dial may report success before the refusal.
    await dialer.request({ cmd: 'connect', addr: refuser.dialAddr('/ip4/'), timeoutMs: 10000 })
    await refuser.waitEvent(eventIs('gater-refused', dialer.peer))
    assert.equal((await refuser.request({ cmd: 'peerinfo', peer: dialer.peer })).connected, false)
    assert.deepEqual(refuser.events.filter(eventIs('connected')), [])
    const ping = await dialer.request({ cmd: 'ping', peer: refuser.peer, timeoutMs: 10000 })
    assert.equal(ping.ok, false, JSON.stringify(ping))
  })

  test('a dial-only peer has no listen address', () => {
    assert.deepEqual(dialer.ready.addrs, [])
  })
})
