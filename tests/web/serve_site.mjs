// The built site served by a process of its own, as a host serves it: the loads that
// the benchmark times do not wait for the event loop of the driver timing them. Prints
// the address on a line, then serves until it is ended, or until its standard input
// closes: a benchmark that ends without closing it leaves no server behind.
import { serveBuild } from './harness.mjs';

const server = await serveBuild();
process.stdout.write(server.url + '\n');
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
