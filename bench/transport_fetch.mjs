// The load of transport_bench made with Node's fetch: sequential POSTs, then 32 in flight at
// once. Prints one JSON line: {"sequential": requests per second, "concurrent32": ...}.
// Usage: node transport_fetch.mjs <url> [seconds per load]
const url = process.argv[2];
const seconds = Number(process.argv[3] ?? 3);
const body = '{"accessKey":"bench-access-key-0123456789abcdef"}';

async function post() {
  const res = await fetch(url, { method: 'POST', body, headers: { 'content-type': 'application/json' } });
  await res.arrayBuffer();
  if (res.status !== 200) throw new Error(`status ${res.status}`);
}

async function rate(inFlight) {
  for (let i = 0; i < 50; i++) await post();  // warm up the pool
  let done = 0;
  const end = performance.now() + seconds * 1000;
  const start = performance.now();
  await Promise.all(Array.from({ length: inFlight }, async () => {
    while (performance.now() < end) {
      await post();
      done++;
    }
  }));
  return done / ((performance.now() - start) / 1000);
}

const sequential = await rate(1);
const concurrent32 = await rate(32);
console.log(JSON.stringify({ sequential, concurrent32 }));
