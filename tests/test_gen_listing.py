"""The project's listing generator (bench/gen_listing.py), which the scale tests and the benchmarks
read: its size, its seed, and the objects and properties its listings hold."""
import pytest

from helpers import SHARED_GENERATOR, generate_listing
from quilvarn import LTM


def keys_written(ltm):
    """(list, key) for every key that an object of the configuration's lists writes, and
    ("members", key) for every key that a pool member writes."""
    found = set()
    for name, objects in ltm.to_dict().items():
        for obj in objects:
            found |= {(name, key) for key in obj}
            if name == "pools":
                found |= {("members", key) for member in obj.get("members", []) for key in member}
    return found


@pytest.mark.parametrize("megabytes", ["0.2", "1", "3.5"])
def test_a_listing_reaches_the_size_asked_for_by_less_than_one_application(megabytes):
    text = generate_listing("--megabytes", megabytes)
    target = float(megabytes) * 1_000_000
    # An application's objects take a few KB.
    assert target <= len(text) < target + 10_000


@pytest.mark.parametrize("apps", [1, 7, 60])
def test_each_application_has_one_pool_that_a_virtual_server_uses(apps):
    ltm = LTM(generate_listing("--apps", str(apps)))
    pools = {p.get_full_path() for p in ltm.pools}
    used = {vs.pool.get_val() for vs in ltm.virtual_servers} - {""}
    assert len(pools) == apps and used == pools
    assert len(ltm.virtual_servers) >= 2 * apps


def test_the_seed_alone_chooses_the_text():
    first = generate_listing("--apps", "30", "--seed", "4")
    assert generate_listing("--apps", "30", "--seed", "4") == first
    assert generate_listing("--apps", "30", "--seed", "5") != first
    assert generate_listing("--apps", "30") == generate_listing("--apps", "30", "--seed", "0")


def test_a_listing_holds_the_properties_the_model_reads():
    # Tenants with route domains and folders, FQDN members, SNAT pools and every list of a
    # virtual server.
    ltm = LTM(generate_listing("--apps", "60"))
    keys = keys_written(ltm)
    for key in ["profiles", "rules", "vlans", "policies", "security_log_profiles",
                "source-address-translation"]:
        assert ("virtual_servers", key) in keys, key
    assert ("members", "fqdn") in keys and ltm.snat_pools
    assert any(p.get_full_path().count("/") == 3 for p in ltm.pools)
    assert any(p.rd for p in ltm.partitions)


@pytest.mark.skipif(not SHARED_GENERATOR.exists(), reason="the shared generator is not beside the repository")
def test_a_listing_writes_every_key_that_one_of_the_shared_generator_writes():
    ours = keys_written(LTM(generate_listing("--apps", "40")))
    shared = keys_written(LTM(generate_listing("--apps", "40", generator=SHARED_GENERATOR)))
    assert shared - ours == set()
