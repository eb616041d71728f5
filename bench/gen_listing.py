#!/usr/bin/env python3
"""Writes a configuration listing as the device prints it, for the benchmarks and the scale tests:
global settings, VLANs and partitions, then one application after another, each with its nodes, a
health monitor, an SSL profile, a data group and a rule, a pool with its members, a SNAT pool, its
virtual addresses and two or three virtual servers (profiles, persistence, rules, VLANs, source
translation). Most applications live in "Common"; every third one in a tenant partition with its
own route domain, some of those in an application folder. The output depends only on the
arguments: the same size and seed give the same text.

    gen_listing.py --apps 40             # forty applications
    gen_listing.py --megabytes 8         # applications until the text reaches about 8 MB
    gen_listing.py --megabytes 8 --seed 3
"""
import argparse
import random
import sys

TENANTS = 6
VLANS = ["external", "internal", "dmz", "mgmt-net"]
LB_MODES = ["round-robin", "least-connections-member", "ratio-member", "observed-member",
            "predictive-node", "least-connections-node"]
PERSIST = ["/Common/cookie", "/Common/source_addr", "/Common/ssl", "/Common/universal"]
TCP_PROFILES = [("/Common/tcp", None), ("/Common/tcp-progressive", None),
                ("/Common/tcp-wan-optimized", "clientside"), ("/Common/tcp-lan-optimized", "serverside")]
STAMP = "{year}-{month:02}-{day:02}:{hour:02}:{minute:02}:{second:02}"


def stamp(rng):
    return STAMP.format(year=rng.choice([2021, 2022, 2023, 2024]), month=rng.randint(1, 12),
                        day=rng.randint(1, 28), hour=rng.randint(0, 23), minute=rng.randint(0, 59),
                        second=rng.randint(0, 59))


def block(header, lines):
    """An object: its header line, its body lines indented by four, its closing brace."""
    return header + " {\n" + "".join("    " + line + "\n" for line in lines) + "}\n"


def nested(name, lines):
    """The lines of a block inside a body: "name {", its lines indented by four, "}"."""
    if not lines:
        return [name + " { }"]
    return [name + " {"] + ["    " + line for line in lines] + ["}"]


def head():
    out = [block("sys global-settings", ["hostname lb01.example.net", "gui-setup disabled"])]
    for tag, name in enumerate(VLANS, 4090 - len(VLANS)):
        out.append(block(f"net vlan /Common/{name}",
                         nested("interfaces", nested(f"1.{tag % 8 + 1}", [])) + [f"tag {tag}"]))
    out.append(block("auth partition Common", ['description "Repository for system objects and shared objects."']))
    for t in range(1, TENANTS + 1):
        out.append(block(f"net route-domain /Common/rd{t}", [f"id {t}", "vlans {", f"    /Common/{VLANS[t % 2]}", "}"]))
        out.append(block(f"auth partition Tenant{t}", [f"default-route-domain {t}", f'description "Tenant {t}"']))
    return "".join(out)


class App:
    """The names and addresses of application `i`."""

    def __init__(self, i, rng):
        self.i = i
        self.tenant = (i // 3) % TENANTS + 1 if i % 3 == 2 else 0
        self.partition = f"Tenant{self.tenant}" if self.tenant else "Common"
        # Some tenant applications keep their objects in a folder of their own.
        self.folder = f"/{self.partition}/app{i}" if self.tenant and rng.random() < 0.4 else f"/{self.partition}"
        self.rd = f"%{self.tenant}" if self.tenant else ""
        self.host = f"app{i}.example.net"
        self.net = f"10.{1 + (i // 250) % 250}.{i % 250}"
        self.vip = f"192.{168 + (i >> 16) % 8}.{(i >> 8) & 255}.{i & 255}"

    def path(self, name):
        return f"{self.folder}/{name}"


def nodes(app, members):
    out = []
    for address, fqdn in members:
        if fqdn:
            out.append(block(f"ltm node {app.path(fqdn)}",
                             nested("fqdn", ["address-family ipv4", "autopopulate enabled", f"name {fqdn}"])))
        else:
            out.append(block(f"ltm node /{app.partition}/{address}{app.rd}", [f"address {address}{app.rd}"]))
    return out


def monitor(app, rng):
    kind = rng.choice(["http", "https", "tcp"])
    lines = [f"defaults-from /Common/{kind}", f"interval {rng.choice([5, 10, 15])}"]
    if kind != "tcp":
        lines += ['recv "HTTP/1.1 200"',
                  f'send "GET /health HTTP/1.1\\r\\nHost: {app.host}\\r\\nConnection: close\\r\\n\\r\\n"']
    lines += ["time-until-up 0", f"timeout {rng.choice([16, 31, 46])}"]
    return block(f"ltm monitor {kind} {app.path(f'mon_app{app.i}')}", lines)


def ssl_profile(app):
    chain = nested(f"app{app.i}_chain", [f"cert /Common/app{app.i}.crt", "chain /Common/ca-bundle.crt",
                                         f"key /Common/app{app.i}.key"])
    return block(f"ltm profile client-ssl {app.path(f'clientssl_app{app.i}')}",
                 ["app-service none"] + nested("cert-key-chain", chain)
                 + ["defaults-from /Common/clientssl", "options { dont-insert-empty-fragments no-tlsv1.3 }",
                    f"server-name {app.host}"])


def data_group(app):
    records = (nested(f"{app.net}.0/24", ['data "application servers"'])
               + nested("192.168.0.0/16", ['data "office network"']) + nested("172.16.0.0/12", []))
    return block(f"ltm data-group internal {app.path(f'dg_allow_{app.i}')}", nested("records", records) + ["type ip"])


def rule(app):
    body = ["when HTTP_REQUEST {",
            f'    if {{ [HTTP::host] equals "{app.host}" }} {{',
            '        HTTP::redirect "https://[HTTP::host][HTTP::uri]"',
            f"    }} elseif {{ [class match [IP::client_addr] equals {app.path(f'dg_allow_{app.i}')}] }} {{",
            f"        pool {app.path(f'pool_app{app.i}')}",
            "    } else {",
            "        reject",
            "    }",
            "}"]
    return block(f"ltm rule {app.path(f'irule_{app.i}')}", body)


def pool(app, members, rng):
    lines = [f'description "Application {app.i} servers"']
    mode = rng.choice(LB_MODES)
    if mode != "round-robin":
        lines.append(f"load-balancing-mode {mode}")
    body = []
    for k, (address, fqdn) in enumerate(members):
        port = rng.choice([80, 443, 8080, 8443])
        if fqdn:
            body += nested(f"/{app.partition}/{fqdn}:{port}",
                           nested("fqdn", ["autopopulate enabled", f"name {fqdn}"]) + ["session monitor-enabled"])
            continue
        member = [f"address {address}{app.rd}"]
        if rng.random() < 0.3:
            member.append(f"priority-group {rng.choice([5, 10, 20])}")
        if rng.random() < 0.3:
            member.append(f"ratio {rng.randint(2, 5)}")
        member += ["session monitor-enabled" if k % 5 else "session user-disabled",
                   "state up" if k % 7 else "state down"]
        body += nested(f"/{app.partition}/{address}{app.rd}:{port}", member)
    lines += nested("members", body)
    if rng.random() < 0.2:
        lines.append("min-active-members 1")
    monitor_name = app.path(f"mon_app{app.i}")
    lines.append(f"monitor {monitor_name} and /Common/gateway_icmp" if rng.random() < 0.5 else f"monitor {monitor_name}")
    if app.folder != "/Common":
        lines.append(f"partition {app.partition}")
    return block(f"ltm pool {app.path(f'pool_app{app.i}')}", lines)


def snat_pool(app):
    members = [f"/{app.partition}/172.{16 + app.i % 16}.{(app.i // 16) % 256}.{k}{app.rd}" for k in (1, 2)]
    return block(f"ltm snatpool {app.path(f'snat_app{app.i}')}", nested("members", members))


def virtual_address(app):
    return block(f"ltm virtual-address /{app.partition}/{app.vip}{app.rd}",
                 [f"address {app.vip}{app.rd}", "arp enabled", "icmp-echo enabled", "mask 255.255.255.255",
                  "traffic-group /Common/traffic-group-1"])


def virtual(app, port, rng, *, pool_name=None, rules=(), ssl=False, snat=None, protocol="tcp"):
    name = app.path(f"vs_app{app.i}_{port}")
    created = stamp(rng)
    lines = [f"creation-time {created}", f'description "Application {app.i} on port {port}"',
             f"destination /{app.partition}/{app.vip}{app.rd}:{port}", f"ip-protocol {protocol}",
             f"last-modified-time {created}", "mask 255.255.255.255"]
    if pool_name:
        lines += nested("persist", nested(rng.choice(PERSIST), ["default yes"]))
        lines.append(f"pool {pool_name}")
    profiles = []
    if protocol == "udp":
        profiles += nested("/Common/udp", [])
    else:
        if ssl:
            profiles += nested(app.path(f"clientssl_app{app.i}"), ["context clientside"])
        profiles += nested("/Common/http", [])
        tcp, context = rng.choice(TCP_PROFILES)
        profiles += nested(tcp, [f"context {context}"] if context else [])
    if ssl and rng.random() < 0.3:
        lines += nested("policies", nested(f"/Common/waf_policy_app{app.i}", []))
    lines += nested("profiles", profiles)
    if rules:
        lines += nested("rules", list(rules))
    if ssl and rng.random() < 0.3:
        lines += nested("security-log-profiles", ["/Common/log_all_requests"])
    if snat:
        lines += nested("source-address-translation", snat)
    lines += ["source 0.0.0.0/0", "translate-address enabled", "translate-port enabled"]
    vlans = sorted(rng.sample(VLANS[:3], rng.randint(1, 2)))
    lines += nested("vlans", [f"/Common/{v}" for v in vlans]) + ["vlans-enabled"]
    lines.append(f"vs-index {app.i * 3 + port % 7}")
    return block(f"ltm virtual {name}", lines)


def application(i, rng):
    app = App(i, rng)
    members = []
    for k in range(rng.randint(2, 6)):
        fqdn = f"api{k}.{app.host}" if rng.random() < 0.08 else None
        members.append((f"{app.net}.{10 + k}", fqdn))
    pool_name = app.path(f"pool_app{i}")
    irule = app.path(f"irule_{i}")
    out = nodes(app, members) + [monitor(app, rng), ssl_profile(app), data_group(app), rule(app),
                                 pool(app, members, rng)]
    snat = ["type automap"]
    if rng.random() < 0.4:
        out.append(snat_pool(app))
        snat = [f"pool {app.path(f'snat_app{i}')}", "type snat"]
    out.append(virtual_address(app))
    out.append(virtual(app, 443, rng, pool_name=pool_name, rules=[irule], ssl=True, snat=snat))
    out.append(virtual(app, 80, rng, rules=["/Common/_sys_https_redirect"]))
    if rng.random() < 0.3:
        out.append(virtual(app, 53, rng, pool_name=pool_name, protocol="udp", snat=["type automap"]))
    return "".join(out)


def listing(apps=None, megabytes=None, seed=0):
    """The listing's text: `apps` applications, or applications until it holds about `megabytes`
    MB (10**6 bytes)."""
    rng = random.Random(seed)
    parts = [head()]
    size = len(parts[0])
    i = 0
    while (i < apps) if apps is not None else (size < megabytes * 1_000_000):
        text = application(i, rng)
        parts.append(text)
        size += len(text)
        i += 1
    return "".join(parts)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    size = parser.add_mutually_exclusive_group()
    size.add_argument("--apps", type=int, help="the number of applications (default 100)")
    size.add_argument("--megabytes", type=float, help="the size to reach, in MB (10**6 bytes)")
    parser.add_argument("--seed", type=int, default=0, help="the seed of the choices (default 0)")
    args = parser.parse_args(argv)
    apps = args.apps if args.apps is not None or args.megabytes is not None else 100
    sys.stdout.write(listing(apps, args.megabytes, args.seed))


if __name__ == "__main__":
    main()
