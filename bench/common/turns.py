"""The lines of CSV that a bench's fresh processes print, one set a turn, read back by key,
and a figure given as its median and spread over the turns."""
import statistics


def read_turns(path, key_of):
    """key -> [the numbers after the key's fields, one list a turn], and the keys in the order
    first seen; key_of(fields) gives a line's key and where its numbers start."""
    out, order = {}, []
    for line in open(path):
        f = line.strip().split(",")
        if len(f) < 4:
            continue
        k, first = key_of(f)
        if k not in out:
            order.append(k)
        out.setdefault(k, []).append([float(x) for x in f[first:]])
    return out, order


def spread(v, digits=3):
    """median [min-max], or nothing for no values."""
    if not v:
        return ""
    return f"{statistics.median(v):.{digits}f} [{min(v):.{digits}f}-{max(v):.{digits}f}]"
