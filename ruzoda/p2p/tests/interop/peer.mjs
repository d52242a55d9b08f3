if (typeof Promise.withResolvers !== 'function') { Promise.withResolvers = function () { let resolve, reject; const promise = new Promise((res, rej) => { resolve = res; reject = rej }); return { promise, resolve, reject } } }

// The js libp2p peer of the interoperability tests and the stream and file fetch benchmarks. It speaks the same JSON
// lines as ruzoda/p2p/tools/p2p-peer: commands on standard input, replies and events on standard output.
// Only TCP, Noise, yamux, identify and ping: no bootstrap, nothing leaves the machine. mDNS discovery
// only with --mdns <tag> (service "_<tag>._udp.local"), which tests run inside network namespaces they make.
const { createLibp2p } = await import('libp2p')
const { tcp } = await import('@libp2p/tcp')
const { noise } = await import('@chainsafe/libp2p-noise')
const { yamux } = await import('@chainsafe/libp2p-yamux')
const { identify } = await import('@libp2p/identify')
const { ping } = await import('@libp2p/ping')
const { privateKeyFromProtobuf, generateKeyPair } = await import('@libp2p/crypto/keys')
const { peerIdFromString } = await import('@libp2p/peer-id')
const { multiaddr } = await import('@multiformats/multiaddr')
const { randomBytes } = await import('node:crypto')
const { open } = await import('node:fs/promises')
const shared = await import(new URL('../support/test_protocols.mjs', import.meta.url))
const { CHUNK, streamOptions } = shared
// The bridge daemon's file fetch, for the file fetch benchmark: the fetcher sends the id (4-byte
// big-endian length, then the text) and an 8-byte big-endian offset; the server answers with the
// 8-byte total and the bytes from the offset. A refusal is a reset before the total.
const FILEFETCH = '/velmora/ruzoda/1.0.0/filefetch'

const args = process.argv.slice(2)
const opt = (name) => { const i = args.indexOf(name); return i >= 0 ? args[i + 1] : undefined }
const listen = []
args.forEach((a, i) => { if (a === '--listen') listen.push(args[i + 1]) })
const refuseSecured = args.includes('--refuse-secured')
const mdnsTag = opt('--mdns')
const peerDiscovery = []
if (mdnsTag != null) {
  const { mdns } = await import('@libp2p/mdns')
  peerDiscovery.push(mdns({ serviceTag: `_${mdnsTag}._udp.local`, interval: Number(opt('--mdns-interval-ms') ?? 10000) }))
}

const emit = shared.makeEmit()

// DHT roles, for the bridge's internet-mode tests (always inside namespaces they make): --dht server or
// client, every address kept (passthroughMapper: test networks are private ranges). --kad-liar <mode>
// answers the DHT protocol itself with bad messages instead.
const dhtMode = opt('--dht')
const kadLiar = opt('--kad-liar')
const KAD = '/ipfs/kad/1.0.0'
const extraServices = {}
if (dhtMode != null) {
  const { kadDHT, passthroughMapper } = await import('@libp2p/kad-dht')
  // The pinned ping module predates the capability name the DHT asks for; it is the same service.
  const { serviceCapabilities } = await import('@libp2p/interface')
  extraServices.ping = (components) => {
    const service = ping()(components)
    service[serviceCapabilities] = [...(service[serviceCapabilities] ?? []), '@libp2p/ping']
    return service
  }
  extraServices.dht = kadDHT({ protocol: KAD, clientMode: dhtMode !== 'server', peerInfoMapper: passthroughMapper, allowQueryWithZeroPeers: true })
}
// Circuit relay roles: --relay-server (no default limits), --relay-client (dials and listens on
// "/p2p-circuit" addresses; a --listen "<relay>/p2p-circuit" makes a reservation).
const transports = [tcp()]
if (args.includes('--relay-server')) {
  const { circuitRelayServer } = await import('@libp2p/circuit-relay-v2')
  extraServices.relay = circuitRelayServer({ reservations: { applyDefaultLimit: false } })
}
if (args.includes('--relay-client')) {
  const { circuitRelayTransport } = await import('@libp2p/circuit-relay-v2')
  transports.push(circuitRelayTransport())
}
// Hole punching: --dcutr runs the DCUtR service.
if (args.includes('--dcutr')) {
  const { dcutr } = await import('@libp2p/dcutr')
  extraServices.dcutr = dcutr()
}
const { CID } = await import('multiformats/cid')
const { sha256 } = await import('multiformats/hashes/sha2')
const raw = await import('multiformats/codecs/raw')
const cidOfName = async (name) => CID.createV1(raw.code, await sha256.digest(new TextEncoder().encode(name)))

const keyHex = opt('--key')
// --key-type RSA, secp256k1 or ECDSA gives the peer an identity of that type (Ed25519 otherwise).
const keyType = opt('--key-type') ?? 'Ed25519'
const privateKey = keyHex != null ? privateKeyFromProtobuf(Uint8Array.from(Buffer.from(keyHex, 'hex'))) : await generateKeyPair(keyType, keyType === 'RSA' ? 2048 : undefined)

const node = await createLibp2p({
  privateKey,
  addresses: { listen },
  transports,
  connectionEncrypters: [noise()],
  streamMuxers: [yamux()],
  peerDiscovery,
  services: { identify: identify({ agentVersion: opt('--agent') ?? 'js-interop-peer' }), ping: ping(), ...extraServices },
  connectionGater: {
    denyDialMultiaddr: () => false,
    denyInboundEncryptedConnection: (peer) => {
      if (refuseSecured) emit({ event: 'gater-refused', peer: peer.toString() })
      return refuseSecured
    }
  },
  connectionMonitor: { enabled: false }
})

// The service dials only public addresses; the tests' namespaces stand for the internet with the
// documentation ranges, so those count as public here too (as the daemon's test-build hook does).
if (node.services.dcutr != null) {
  const docRange = (a) => /^\/ip4\/(192\.0\.2|198\.51\.100|203\.0\.113)\.[0-9]+\/tcp\//.test(a.toString())
  const service = node.services.dcutr
  service.getDialableMultiaddrs = (addrs) => {
    const out = []
    for (const bytes of addrs) {
      try {
        const ma = multiaddr(bytes)
        if (docRange(ma)) out.push(ma)
      } catch {}
    }
    return out
  }
}

// --autonat-server <mode>: our own AutoNAT v1 server of the tests' support (see its file for the modes).
let autonatServer = null
if (opt('--autonat-server') != null) {
  const { serveAutonat } = await import(new URL('../support/autonat_server.mjs', import.meta.url))
  const { peerIdFromMultihash } = await import('@libp2p/peer-id')
  const Digest = await import('multiformats/hashes/digest')
  autonatServer = await serveAutonat(node, { mode: opt('--autonat-server'), multiaddr, peerIdFromMultihash, digestDecode: Digest.decode })
}

const identified = shared.reportEvents(node, emit)
await shared.serveTestProtocols(node, emit)
const testCommand = shared.testCommands(node, { peerIdFromString, multiaddr }, identified)

// Reads exactly n bytes from a stream's source, keeping what comes after them for the next read.
function exactReader (source) {
  const it = source[Symbol.asyncIterator]()
  let held = Buffer.alloc(0)
  return async (n) => {
    while (held.length < n) {
      const { value, done } = await it.next()
      if (done) throw new Error('stream ended early')
      held = Buffer.concat([held, value.subarray()])
    }
    const out = held.subarray(0, n)
    held = held.subarray(n)
    return { out, rest: () => { const r = held; held = Buffer.alloc(0); return { r, it } } }
  }
}

const offers = new Map()
await node.handle(FILEFETCH, async ({ stream }) => {
  try {
    const read = exactReader(stream.source)
    const idLength = (await read(4)).out.readUInt32BE(0)
    if (idLength > 65536) throw new Error('id too long')
    const id = (await read(idLength)).out.toString()
    const offset = Number((await read(8)).out.readBigInt64BE(0))
    const path = offers.get(id)
    if (path === undefined) throw new Error('unknown id')
    const file = await open(path, 'r')
    try {
      const total = (await file.stat()).size
      if (offset < 0 || offset > total) throw new Error('bad offset')
      const head = Buffer.alloc(8)
      head.writeBigInt64BE(BigInt(total))
      await stream.sink((async function * () {
        yield head
        for (let at = offset; at < total;) {
          const block = Buffer.allocUnsafe(Math.min(CHUNK, total - at))
          const { bytesRead } = await file.read(block, 0, block.length, at)
          if (bytesRead === 0) return
          yield block.subarray(0, bytesRead)
          at += bytesRead
        }
      })())
    } finally { await file.close() }
  } catch (err) { stream.abort(err) }
}, streamOptions)
// A DHT peer that lies: answers every request with garbage, an oversized message, an answer naming only
// the asker itself, or peers without usable addresses; counts what it was asked.
const encodeVarint = (n) => { const out = []; do { let b = n & 0x7f; n = Math.floor(n / 128); if (n > 0) b |= 0x80; out.push(b) } while (n > 0); return Buffer.from(out) }
const field = (num, bytes) => Buffer.concat([Buffer.from([(num << 3) | 2]), encodeVarint(bytes.length), bytes])
const varintField = (num, n) => Buffer.concat([Buffer.from([num << 3]), encodeVarint(n)])
let kadAsked = 0
if (kadLiar != null) {
  await node.handle(KAD, async ({ stream, connection }) => {
    kadAsked++
    let body
    if (kadLiar === 'garbage') body = Buffer.from([0xff, 0xff, 0xff, 0x0f, 0x12])
    else if (kadLiar === 'oversized') body = Buffer.alloc(70 * 1024, 0x41)
    else {
      // FIND_NODE answer (type 4) whose closer peers are the asker itself and a peer with a bad id.
      const self = field(1, connection.remotePeer.toMultihash().bytes)
      const selfAddr = field(2, multiaddr('/ip4/127.0.0.1/tcp/1').bytes)
      const bad = field(1, Buffer.from([0x99, 0x01, 0x00]))
      body = Buffer.concat([Buffer.from([0x08, 0x04]), field(8, Buffer.concat([self, selfAddr])), field(8, Buffer.concat([bad, selfAddr]))])
    }
    try { await stream.sink([Buffer.concat([encodeVarint(body.length), body])]) } catch (err) { stream.abort(err) }
  }, streamOptions)
}
// A relay that lies to reservations: an unknown status, a forged voucher, or garbage.
const relayLiar = opt('--relay-liar')
if (relayLiar != null) {
  await node.handle('/libp2p/circuit/relay/0.2.0/hop', async ({ stream }) => {
    const expire = Math.floor(Date.now() / 1000) + 3600
    let body
    if (relayLiar === 'unknown-status') body = Buffer.concat([varintField(1, 2), varintField(5, 999)])
    else if (relayLiar === 'forged-voucher') {
      const voucher = Buffer.concat([field(2, Buffer.from([0x03, 0x02])), field(3, Buffer.from('not signed')), field(5, Buffer.alloc(64, 7))])
      const reservation = Buffer.concat([varintField(1, expire), field(3, voucher)])
      body = Buffer.concat([varintField(1, 2), field(3, reservation), varintField(5, 100)])
    } else body = Buffer.from([0xff, 0xff, 0xff, 0xff, 0x0f])
    try { await stream.sink([Buffer.concat([encodeVarint(body.length), body])]) } catch (err) { stream.abort(err) }
  }, streamOptions)
}
emit({ event: 'ready', peer: node.peerId.toString(), addrs: shared.listenAddrs(node) })

const signalOf = (req) => AbortSignal.timeout(req.timeoutMs ?? 60000)
const peerOf = (req) => peerIdFromString(req.peer)

async function serve (req, out) {
  switch (req.cmd) {
    case 'offer': {
      const id = randomBytes(16).toString('hex')
      offers.set(id, req.path)
      out.fileID = id
      break
    }
    case 'fetch': {
      // Fetches the peer's offer req.fileID into req.path from req.offset (0 unless given).
      const start = process.hrtime.bigint()
      const stream = await node.dialProtocol(peerOf(req), FILEFETCH, { signal: signalOf(req) })
      const id = Buffer.from(req.fileID)
      const request = Buffer.alloc(4 + id.length + 8)
      request.writeUInt32BE(id.length, 0)
      id.copy(request, 4)
      request.writeBigInt64BE(BigInt(req.offset ?? 0), 4 + id.length)
      await stream.sink([request])
      const read = exactReader(stream.source)
      const first = await read(8)
      const total = Number(first.out.readBigInt64BE(0))
      const file = await open(req.path, (req.offset ?? 0) > 0 ? 'a' : 'w')
      let received = 0
      try {
        // Chunks are written a few MiB at a time: one write per yamux frame is what slows node down.
        const { r, it } = first.rest()
        let pending = r.length > 0 ? [r] : []
        let pendingBytes = r.length
        for (let next = await it.next(); !next.done; next = await it.next()) {
          const chunk = next.value.subarray()
          pending.push(chunk)
          pendingBytes += chunk.length
          if (pendingBytes >= 4 * 1024 * 1024) {
            await file.writev(pending)
            received += pendingBytes
            pending = []
            pendingBytes = 0
          }
        }
        if (pendingBytes > 0) { await file.writev(pending); received += pendingBytes }
        // On disk before the fetch counts as done, as the daemon's fetch is.
        await file.sync()
      } finally { await file.close() }
      const seconds = Number(process.hrtime.bigint() - start) / 1e9
      out.total = total
      out.received = received
      out.seconds = seconds
      out.mbps = received / 1e6 / seconds
      break
    }
    case 'provide':
      await node.contentRouting.provide(await cidOfName(req.name), { signal: signalOf(req) })
      break
    case 'find-providers': {
      out.providers = []
      const want = req.peer
      try {
        for await (const p of node.contentRouting.findProviders(await cidOfName(req.name), { signal: signalOf(req) })) {
          out.providers.push({ peer: p.id.toString(), addrs: p.multiaddrs.map(a => a.toString()) })
          if (want != null && p.id.toString() === want) break
        }
      } catch (err) {
        if (out.providers.length === 0) throw err
      }
      break
    }
    case 'find-peer': {
      const found = await node.peerRouting.findPeer(peerOf(req), { signal: signalOf(req) })
      out.addrs = found.multiaddrs.map(a => a.toString())
      break
    }
    case 'dht-table':
      out.size = node.services.dht.routingTable.size
      break
    case 'autonat-mode':
      autonatServer.mode = req.mode
      break
    case 'autonat-asked':
      out.asked = autonatServer.asked
      break
    case 'kad-asked':
      out.count = kadAsked
      break
    default:
      return testCommand(req, out)
  }
  return true
}

await shared.answerRequests(node, emit, serve)
