#!/usr/bin/env python3
"""Times the implicit-surface polygonizer of bench_implicit against scikit-image's marching_cubes and
VTK's multithreaded flying edges (vtkFlyingEdges3D) on the same two fields at the same cell sizes: a torus
(R 1, r 0.3, centred at (1, 0, 0)) and a blob of four spheres joined by smooth unions (blending 0.5).
The peers sample the field with numpy on a grid of that cell size over the shape's bounding box (plus two
cells), sampling included in their time. Medians of RUNS runs (default 5); the ratios are pelpak's time
over the peer's (the goal is at most 1.0).

Usage: bench/compare_implicit.py [path/to/bench_implicit]   (default: build/bench/bench_implicit)
The peers come from the Debian packages python3-skimage and python3-vtk9 (apt-get install them; they are
not part of the build). The script runs under the system Python when the current one lacks them, and
says which peer is missing rather than failing.
"""
import json
import os
import statistics
import subprocess
import sys
import time

SYSTEM_PYTHON = "/usr/bin/python3"


def import_peers():
    peers = {}
    try:
        import numpy  # noqa: F401
    except ImportError:
        return None
    try:
        from skimage.measure import marching_cubes
        peers["skimage"] = marching_cubes
    except ImportError:
        pass
    try:
        from vtkmodules.util import numpy_support
        from vtkmodules.vtkCommonCore import vtkSMPTools
        from vtkmodules.vtkCommonDataModel import vtkImageData
        from vtkmodules.vtkFiltersCore import vtkFlyingEdges3D
        peers["vtk"] = (numpy_support, vtkSMPTools, vtkImageData, vtkFlyingEdges3D)
    except ImportError:
        pass
    return peers


peers = import_peers()
if (peers is None or len(peers) < 2) and os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON) \
        and os.path.exists(SYSTEM_PYTHON) and not os.environ.get("PEL_COMPARE_REEXEC"):
    os.environ["PEL_COMPARE_REEXEC"] = "1"
    os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)
if peers is None:
    sys.exit("numpy is not installed (Debian python3-numpy); nothing to compare with")
import numpy as np  # noqa: E402

for name, package in (("skimage", "python3-skimage"), ("vtk", "python3-vtk9")):
    if name not in peers:
        print(f"NOTE: {name} is not installed (Debian {package}): its column is left out", file=sys.stderr)

RUNS = int(os.environ.get("RUNS", "5"))
here = os.path.dirname(os.path.abspath(__file__))
bench = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "bench", "bench_implicit")
if not os.access(bench, os.X_OK):
    sys.exit(f"no benchmark binary at {bench} (build the bench_implicit target)")

# ---- The two fields, as bench_implicit builds them ----

BALLS = [((-0.5, 0, 0), 0.55), ((0.5, 0, 0), 0.5), ((0, 0.5, 0.2), 0.45), ((0.1, -0.4, -0.3), 0.5)]
BLEND = np.float32(0.5)


def torus(x, y, z):
    big, small = np.float32(1.0), np.float32(0.09)
    x = x - np.float32(1)
    t = x * x + y * y + z * z - (big + small)
    return t * t - np.float32(4) * big * (small - z * z)


def ball(x, y, z, centre, radius):
    r = np.float32(radius)
    dx, dy, dz = (x - np.float32(centre[0])) / r, (y - np.float32(centre[1])) / r, (z - np.float32(centre[2])) / r
    return dx * dx + dy * dy + dz * dz - np.float32(1)


def blend_union(a, b):
    d = np.abs(a - b)
    q = d / BLEND - np.float32(0.25)
    return np.minimum(a, b) - np.where(d < np.float32(0.25) * BLEND, BLEND * q * q, np.float32(0))


def blob(x, y, z):
    f = [ball(x, y, z, c, r) for c, r in BALLS]
    return blend_union(blend_union(f[0], f[1]), blend_union(f[2], f[3]))


def blob_box():
    low = [min(c[i] - r for c, r in BALLS) - 0.1 for i in range(3)]
    high = [max(c[i] + r for c, r in BALLS) + 0.1 for i in range(3)]
    return low, high


SHAPES = {
    0: ("torus", torus, ([-0.3, -1.3, -0.3], [2.3, 1.3, 0.3])),
    1: ("blob", blob, blob_box()),
}


def sample(field, box, cell):
    # The grid: the cell size over the box, two cells beyond it on every side.
    axes = [np.arange(lo - 2 * cell, hi + 2 * cell + cell / 2, cell, dtype=np.float32) for lo, hi in zip(*box)]
    x, y, z = np.meshgrid(*axes, indexing="ij", sparse=True)
    return np.ascontiguousarray(field(x, y, z), dtype=np.float32), axes


def run_skimage(field, box, cell):
    volume, _ = sample(field, box, cell)
    verts, faces, normals, _ = peers["skimage"](volume, level=0.0, spacing=(cell, cell, cell))
    return len(faces), volume.shape


def run_vtk(field, box, cell):
    numpy_support, _, vtkImageData, vtkFlyingEdges3D = peers["vtk"]
    volume, axes = sample(field, box, cell)
    image = vtkImageData()
    image.SetDimensions(volume.shape[0], volume.shape[1], volume.shape[2])
    image.SetSpacing(cell, cell, cell)
    image.SetOrigin(float(axes[0][0]), float(axes[1][0]), float(axes[2][0]))
    # VTK's x varies fastest: the C-ordered (x, y, z) array is handed over in Fortran order.
    scalars = numpy_support.numpy_to_vtk(volume.ravel(order="F"), deep=1)
    image.GetPointData().SetScalars(scalars)
    edges = vtkFlyingEdges3D()
    edges.SetInputData(image)
    edges.SetValue(0, 0.0)
    edges.ComputeNormalsOn()
    edges.Update()
    return edges.GetOutput().GetNumberOfCells(), volume.shape


def timed(fn, *args):
    times, result = [], None
    for _ in range(RUNS):
        started = time.perf_counter()
        result = fn(*args)
        times.append((time.perf_counter() - started) * 1000)
    return statistics.median(times), result


def pelpak_times():
    out = subprocess.run([bench, "--benchmark_filter=BM_Implicit", f"--benchmark_repetitions={RUNS}",
                          "--benchmark_report_aggregates_only=true", "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    results = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        # BM_Implicit/shape:S/cell:C/processors:P/real_time_median
        parts = dict(p.split(":") for p in b["run_name"].split("/")[1:4])
        key = (int(parts["shape"]), int(parts["cell"]) / 1000, int(parts["processors"]))
        results[key] = (b["real_time"], int(b["triangles"]))
    return results


if "vtk" in peers:
    peers["vtk"][1].SetBackend("TBB")
    print(f"VTK SMP backend {peers['vtk'][1].GetBackend()}, "
          f"{peers['vtk'][1].GetEstimatedNumberOfThreads()} threads; medians of {RUNS} runs", file=sys.stderr)
pel = pelpak_times()
header = f"{'shape':6} {'cell':>5} {'pelpak ms':>10} {'1 cpu ms':>9} {'triangles':>10}"
if "skimage" in peers:
    header += f" {'skimage ms':>11} {'triangles':>10} {'ratio':>6}"
if "vtk" in peers:
    header += f" {'vtk ms':>8} {'triangles':>10} {'ratio':>6}"
print(header)
for shape, (name, field, box) in SHAPES.items():
    for cell in (0.02, 0.01):
        ms, triangles = pel[(shape, cell, 0)]
        line = f"{name:6} {cell:5.2f} {ms:10.1f} {pel[(shape, cell, 1)][0]:9.1f} {triangles:10d}"
        if "skimage" in peers:
            sms, (stri, _) = timed(run_skimage, field, box, cell)
            line += f" {sms:11.1f} {stri:10d} {ms / sms:6.2f}"
        if "vtk" in peers:
            vms, (vtri, shape_) = timed(run_vtk, field, box, cell)
            line += f" {vms:8.1f} {vtri:10d} {ms / vms:6.2f}"
        print(line, flush=True)
for shape, (name, _, _) in SHAPES.items():
    print(f"{name}: pelpak time at cell 0.01 / time at 0.02 = "
          f"{pel[(shape, 0.01, 0)][0] / pel[(shape, 0.02, 0)][0]:.2f} (goal at most 4)")
