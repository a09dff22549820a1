// Starting a test server on an ephemeral loopback port, and closing it again.
//
//   const listening = await listenOnLoopback(server, tls);   // tls: makeTlsMaterial(), or none
//   listening.port
//   await listening.close()   // ends open connections, closes, removes the TLS material
export async function listenOnLoopback(server, tls) {
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    port: server.address().port,
    close: async () => {
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
      tls?.remove();
    },
  };
}
