if (typeof Promise.withResolvers !== 'function') { Promise.withResolvers = function () { let resolve, reject; const promise = new Promise((res, rej) => { resolve = res; reject = rej }); return { promise, resolve, reject } } }

// The js libp2p peer over QUIC v1 (TLS 1.3 with the libp2p certificate, QUIC's own streams) for the QUIC
// interoperability tests and the stream benchmark. It speaks the JSON lines of ../interop/peer.mjs and
// serves the same test protocols (../support/test_protocols.mjs). Identify and ping, and the tests' own
// AutoNAT v1 server with --autonat-server <mode> (../support/autonat_server.mjs): no discovery, no
// bootstrap, it dials only what it is told to (or an asker back at the IP it sees the asker at).
//
// node peer.mjs [--listen <addr>]... [--key <hex>] [--key-type Ed25519|RSA|secp256k1]
//               [--agent <text>] [--refuse-secured] [--autonat-server <mode>]
const { createLibp2p } = await import('libp2p')
const { quic } = await import('@chainsafe/libp2p-quic')
const { identify } = await import('@libp2p/identify')
const { ping } = await import('@libp2p/ping')
const { privateKeyFromProtobuf, generateKeyPair } = await import('@libp2p/crypto/keys')
const { peerIdFromString } = await import('@libp2p/peer-id')
const { multiaddr } = await import('@multiformats/multiaddr')
const shared = await import(new URL('../support/test_protocols.mjs', import.meta.url))

// The transport reads a stream's RESET_STREAM as a clean end (it ends the source on any read error of
// the native code's generic kind), so a reader could not tell FIN from reset. A read the peer reset
// fails as a reset instead, as it does over yamux.
const native = await import(new URL('node_modules/@chainsafe/libp2p-quic/dist/src/napi.js', import.meta.url))
const nativeRead = native.Stream.prototype.read
native.Stream.prototype.read = async function (...readArgs) {
  try {
    return await nativeRead.apply(this, readArgs)
  } catch (err) {
    if (!/reset by peer/i.test(err.message)) throw err
    const reset = new Error(err.message)
    reset.name = 'StreamResetError'
    reset.code = 'ERR_STREAM_RESET'
    throw reset
  }
}

const args = process.argv.slice(2)
const opt = (name) => { const i = args.indexOf(name); return i >= 0 ? args[i + 1] : undefined }
const listen = []
args.forEach((a, i) => { if (a === '--listen') listen.push(args[i + 1]) })
const refuseSecured = args.includes('--refuse-secured')
const emit = shared.makeEmit()

const keyHex = opt('--key')
const keyType = opt('--key-type') ?? 'Ed25519'
const privateKey = keyHex != null ? privateKeyFromProtobuf(Uint8Array.from(Buffer.from(keyHex, 'hex'))) : await generateKeyPair(keyType, keyType === 'RSA' ? 2048 : undefined)

// QUIC connections arrive secured and muxed: the first gater stage that knows the peer is "upgraded".
const refuse = (peer) => {
  if (refuseSecured) emit({ event: 'gater-refused', peer: peer.toString() })
  return refuseSecured
}
const node = await createLibp2p({
  privateKey,
  addresses: { listen },
  transports: [quic()],
  services: { identify: identify({ agentVersion: opt('--agent') ?? 'js-interop-quic-peer' }), ping: ping() },
  connectionGater: {
    denyDialMultiaddr: () => false,
    denyInboundEncryptedConnection: refuse,
    denyInboundUpgradedConnection: refuse
  },
  connectionMonitor: { enabled: false }
})

// Dial-backs leave from the transport's own dialling socket, never the listening one: a NAT or
// firewall in front of the asker sees them as new flows, as it would a dial from elsewhere.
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

const serve = (req, out) => {
  if (req.cmd === 'autonat-asked' && autonatServer != null) {
    out.asked = autonatServer.asked
    return true
  }
  return testCommand(req, out)
}

emit({ event: 'ready', peer: node.peerId.toString(), addrs: shared.listenAddrs(node) })
await shared.answerRequests(node, emit, serve)
