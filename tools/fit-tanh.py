#!/usr/bin/env python3
"""Fits tanh(x) ~ x P(x^2) / Q(x^2) on [0, X] with the least maximum error (Q's constant 1).

The amplifier's eight-lane tanh (processor/amp/OversampledAmplifierAvx2.cpp) takes the coefficients
this prints for X = 9 and P and Q of the fourth degree:

    tools/fit-tanh.py 9 4 4

Linearised least squares on a dense grid, each pass weighted by the last pass's denominator
and, after Lawson, by the size of its errors, so that the fit moves towards equal ripple. Plain
Python: Householder QR on the scaled variable s = x^2 / X^2 keeps the system well conditioned.
The constant of P is then set to 1 in the code (tanh's slope at 0; it moves the error by 1e-8).
"""
import math
import sys

X = float(sys.argv[1]) if len(sys.argv) > 1 else 9.0
degreeP = int(sys.argv[2]) if len(sys.argv) > 2 else 4
degreeQ = int(sys.argv[3]) if len(sys.argv) > 3 else 4
S = X * X
N = 4000

# Denser near both ends, where the error of such fits peaks.
xs = sorted([X * (1 - math.cos(math.pi * (i + 0.5) / N)) / 2 for i in range(N)] + [X * i / N for i in range(N + 1)])
ts = [math.tanh(x) for x in xs]
ss = [x * x / S for x in xs]


def least_squares(rows, rhs):
    a = [r[:] for r in rows]
    b = rhs[:]
    m, n = len(a), len(a[0])

    for k in range(n):
        norm = math.sqrt(sum(a[i][k] ** 2 for i in range(k, m)))
        alpha = -norm if a[k][k] > 0 else norm
        v = [0.0] * m
        v[k] = a[k][k] - alpha
        for i in range(k + 1, m):
            v[i] = a[i][k]
        vv = sum(v[i] ** 2 for i in range(k, m))
        if vv == 0:
            continue
        for j in range(k, n):
            d = sum(v[i] * a[i][j] for i in range(k, m)) * 2 / vv
            for i in range(k, m):
                a[i][j] -= d * v[i]
        d = sum(v[i] * b[i] for i in range(k, m)) * 2 / vv
        for i in range(k, m):
            b[i] -= d * v[i]

    solution = [0.0] * n
    for k in range(n - 1, -1, -1):
        solution[k] = (b[k] - sum(a[k][j] * solution[j] for j in range(k + 1, n))) / a[k][k]
    return solution


weights = [1.0] * len(xs)
denominators = [1.0] * len(xs)
best = None

for _ in range(60):
    rows, rhs = [], []
    for x, t, s, w, d in zip(xs, ts, ss, weights, denominators):
        f = w / d
        rows.append([f * x * s ** k for k in range(degreeP + 1)] + [-f * t * s ** k for k in range(1, degreeQ + 1)])
        rhs.append(f * t)

    c = least_squares(rows, rhs)
    p, q = c[:degreeP + 1], [1.0] + c[degreeP + 1:]
    errors = []
    for i, (x, t, s) in enumerate(zip(xs, ts, ss)):
        denominators[i] = sum(q[k] * s ** k for k in range(degreeQ + 1))
        errors.append(x * sum(p[k] * s ** k for k in range(degreeP + 1)) / denominators[i] - t)

    worst = max(abs(e) for e in errors)
    if best is None or worst < best[0]:
        best = (worst, p[:], q[:])

    weights = [w * math.sqrt(abs(e) + 1e-300) for w, e in zip(weights, errors)]
    total = sum(weights)
    weights = [w / total * len(weights) for w in weights]

worst, p, q = best
print("largest error in double precision:", worst)
print("P:", ", ".join(repr(pk / S ** k) for k, pk in enumerate(p)))
print("Q:", ", ".join(repr(qk / S ** k) for k, qk in enumerate(q)))
