#!/usr/bin/env python3
"""A small UPnP internet gateway for tests, run inside a router namespace the test made.

It answers SSDP searches on the LAN side, serves a device description and the WANIPConnection
actions a port-mapping client uses, and keeps the mappings in a table; with --nft each mapping is
also forwarded from the WAN side by nftables DNAT. --answer makes it answer badly:
  garbage-desc   the device description is not XML
  garbage-soap   every action's answer is not SOAP
  bad-external   GetExternalIPAddress names no address
  refuse         AddPortMapping fails (UPnP error 501)
Prints "ready" once listening, and one JSON line per mapping change, on stdout.
"""
import argparse
import http.server
import json
import re
import socket
import struct
import subprocess
import sys
import threading

SERVICE = "urn:schemas-upnp-org:service:WANIPConnection:1"
ROOT = "urn:schemas-upnp-org:device:InternetGatewayDevice:1"

DESC = """<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
<specVersion><major>1</major><minor>0</minor></specVersion>
<device>
<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>
<friendlyName>test gateway</friendlyName>
<UDN>uuid:00000000-0000-0000-0000-000000000001</UDN>
<serviceList><service>
<serviceType>urn:schemas-upnp-org:service:Layer3Forwarding:1</serviceType>
<serviceId>urn:upnp-org:serviceId:L3Forwarding1</serviceId>
<controlURL>/ctl/L3F</controlURL><eventSubURL>/evt/L3F</eventSubURL><SCPDURL>/L3F.xml</SCPDURL>
</service></serviceList>
<deviceList><device>
<deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>
<UDN>uuid:00000000-0000-0000-0000-000000000002</UDN>
<serviceList><service>
<serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>
<serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId>
<controlURL>/ctl/CmnIfCfg</controlURL><eventSubURL>/evt/CmnIfCfg</eventSubURL><SCPDURL>/WANCfg.xml</SCPDURL>
</service></serviceList>
<deviceList><device>
<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>
<UDN>uuid:00000000-0000-0000-0000-000000000003</UDN>
<serviceList><service>
<serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>
<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId>
<controlURL>/ctl/IPConn</controlURL><eventSubURL>/evt/IPConn</eventSubURL><SCPDURL>/WANIPCn.xml</SCPDURL>
</service></serviceList>
</device></deviceList>
</device></deviceList>
</device>
</root>
"""


class UpnpError(Exception):
    def __init__(self, code, text):
        super().__init__(text)
        self.code = code
        self.text = text


class Gateway:
    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        self.mappings = {}  # (proto, external port) -> dict

    def emit(self, event, **fields):
        fields["event"] = event
        print(json.dumps(fields), flush=True)

    def forward(self):
        if not self.args.nft:
            return
        rules = ["flush chain ip igd pre"]
        for (proto, port), m in sorted(self.mappings.items()):
            rules.append('add rule ip igd pre iifname "%s" %s dport %d dnat to %s:%d'
                         % (self.args.wan_if, proto.lower(), port, m["client"], m["internal"]))
        subprocess.run(["nft", "-f", "-"], input="\n".join(rules) + "\n", text=True, check=True)

    def action(self, name, a):
        if name == "GetStatusInfo":
            return {"NewConnectionStatus": "Connected", "NewLastConnectionError": "ERROR_NONE", "NewUptime": "100"}
        if name == "GetConnectionTypeInfo":
            return {"NewConnectionType": "IP_Routed", "NewPossibleConnectionTypes": "IP_Routed"}
        if name == "GetExternalIPAddress":
            if self.args.answer == "bad-external":
                return {"NewExternalIPAddress": "not.an.address"}
            return {"NewExternalIPAddress": self.args.wan}
        if name == "AddPortMapping":
            if self.args.answer == "refuse":
                raise UpnpError(501, "ActionFailed")
            proto = a.get("NewProtocol", "").upper()
            try:
                ext = int(a.get("NewExternalPort", ""))
                internal = int(a.get("NewInternalPort", ""))
                lease = int(a.get("NewLeaseDuration", "0") or "0")
            except ValueError:
                raise UpnpError(402, "Invalid Args")
            client = a.get("NewInternalClient", "")
            if proto not in ("TCP", "UDP") or not (0 < ext < 65536) or not (0 < internal < 65536):
                raise UpnpError(402, "Invalid Args")
            if client != self.args.client_net and not client.startswith(self.args.client_net):
                raise UpnpError(718, "ConflictInMappingEntry")
            with self.lock:
                held = self.mappings.get((proto, ext))
                if held and held["client"] != client:
                    raise UpnpError(718, "ConflictInMappingEntry")
                self.mappings[(proto, ext)] = {"client": client, "internal": internal,
                                               "desc": a.get("NewPortMappingDescription", ""), "lease": lease}
                self.forward()
            self.emit("added", protocol=proto, external=ext, client=client, internal=internal, lease=lease)
            return {}
        if name == "DeletePortMapping":
            proto = a.get("NewProtocol", "").upper()
            try:
                ext = int(a.get("NewExternalPort", ""))
            except ValueError:
                raise UpnpError(402, "Invalid Args")
            with self.lock:
                if (proto, ext) not in self.mappings:
                    raise UpnpError(714, "NoSuchEntryInArray")
                del self.mappings[(proto, ext)]
                self.forward()
            self.emit("deleted", protocol=proto, external=ext)
            return {}
        if name == "GetSpecificPortMappingEntry":
            proto = a.get("NewProtocol", "").upper()
            try:
                ext = int(a.get("NewExternalPort", ""))
            except ValueError:
                raise UpnpError(402, "Invalid Args")
            with self.lock:
                m = self.mappings.get((proto, ext))
            if not m:
                raise UpnpError(714, "NoSuchEntryInArray")
            return {"NewInternalPort": str(m["internal"]), "NewInternalClient": m["client"], "NewEnabled": "1",
                    "NewPortMappingDescription": m["desc"], "NewLeaseDuration": str(m["lease"])}
        if name == "GetGenericPortMappingEntry":
            try:
                index = int(a.get("NewPortMappingIndex", ""))
            except ValueError:
                raise UpnpError(402, "Invalid Args")
            with self.lock:
                entries = sorted(self.mappings.items())
            if index < 0 or index >= len(entries):
                raise UpnpError(713, "SpecifiedArrayIndexInvalid")
            (proto, ext), m = entries[index]
            return {"NewRemoteHost": "", "NewExternalPort": str(ext), "NewProtocol": proto,
                    "NewInternalPort": str(m["internal"]), "NewInternalClient": m["client"], "NewEnabled": "1",
                    "NewPortMappingDescription": m["desc"], "NewLeaseDuration": str(m["lease"])}
        raise UpnpError(401, "Invalid Action")


def soap(body):
    return ('<?xml version="1.0"?>\r\n<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
            's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>%s</s:Body></s:Envelope>\r\n'
            % body).encode()


def make_handler(gateway):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, *args):
            pass

        def reply(self, status, body, kind="text/xml; charset=\"utf-8\""):
            self.send_response(status)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            if self.path != "/rootDesc.xml":
                self.reply(404, b"not found", "text/plain")
            elif gateway.args.answer == "garbage-desc":
                self.reply(200, b"\x00\xff<<<not <xml at all\x01" * 64)
            else:
                self.reply(200, DESC.encode())

        def do_POST(self):
            length = min(int(self.headers.get("Content-Length", "0") or "0"), 65536)
            text = self.rfile.read(length).decode("utf-8", "replace")
            action = self.headers.get("SOAPAction", "").strip('"').rpartition("#")[2]
            if gateway.args.answer == "garbage-soap":
                self.reply(200, b"<s:Envelope><<<\x00 garbage &&& </u:" + action.encode() + b"Response")
                return
            args = dict(re.findall(r"<(New[A-Za-z]+)>([^<]*)</\1>", text))
            try:
                out = gateway.action(action, args)
            except UpnpError as e:
                self.reply(500, soap('<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring>'
                                     '<detail><UPnPError xmlns="urn:schemas-upnp-org:control-1-0">'
                                     '<errorCode>%d</errorCode><errorDescription>%s</errorDescription>'
                                     '</UPnPError></detail></s:Fault>' % (e.code, e.text)))
                return
            fields = "".join("<%s>%s</%s>" % (k, v, k) for k, v in out.items())
            self.reply(200, soap('<u:%sResponse xmlns:u="%s">%s</u:%sResponse>' % (action, SERVICE, fields, action)))

    return Handler


def ssdp(gateway, location):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("239.255.255.250", 1900))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                    struct.pack("4s4s", socket.inet_aton("239.255.255.250"), socket.inet_aton(gateway.args.lan)))
    while True:
        data, peer = sock.recvfrom(4096)
        text = data.decode("latin-1")
        if not text.startswith("M-SEARCH"):
            continue
        match = re.search(r"^ST:\s*(.+?)\s*$", text, re.I | re.M)
        st = match.group(1) if match else ""
        if st not in ("ssdp:all", "upnp:rootdevice", ROOT, SERVICE,
                      "urn:schemas-upnp-org:device:WANDevice:1", "urn:schemas-upnp-org:device:WANConnectionDevice:1"):
            continue
        gateway.emit("search", st=st, source=peer[0])
        answer = ("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: %s\r\n"
                  "USN: uuid:00000000-0000-0000-0000-000000000001::%s\r\nEXT:\r\nSERVER: Linux UPnP/1.1 test-igd/1\r\n"
                  "LOCATION: %s\r\n\r\n" % (st, st, location))
        reply = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        reply.bind((gateway.args.lan, 0))
        reply.sendto(answer.encode(), peer)
        reply.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lan", required=True, help="the router's LAN address")
    parser.add_argument("--wan", required=True, help="the external address told")
    parser.add_argument("--wan-if", default="veth-wan")
    parser.add_argument("--client-net", default="", help="prefix internal clients must have")
    parser.add_argument("--nft", action="store_true", help="forward mappings with nftables DNAT")
    parser.add_argument("--answer", default="good",
                        choices=["good", "garbage-desc", "garbage-soap", "bad-external", "refuse"])
    args = parser.parse_args()
    gateway = Gateway(args)
    if args.nft:
        setup = ('add table ip igd\n'
                 'add chain ip igd pre { type nat hook prerouting priority -100; }\n'
                 'insert rule ip filter wanfwd ct status dnat accept\n')
        subprocess.run(["nft", "-f", "-"], input=setup, text=True, check=True)
    server = http.server.ThreadingHTTPServer((args.lan, 0), make_handler(gateway))
    location = "http://%s:%d/rootDesc.xml" % (args.lan, server.server_address[1])
    threading.Thread(target=ssdp, args=(gateway, location), daemon=True).start()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    gateway.emit("ready", location=location)
    try:
        sys.stdin.read()  # runs until the test closes its input
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
