// The real vesk-share for the browser checks, started and killed by the
// checks themselves, and the bounded wait they share.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync, statfsSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

const TMPFS_MAGIC = 0x01021994;

export function outsideSandbox() {
  const mark = process.env.VESK_SANDBOX_MARK;
  if (!mark) return 'VESK_SANDBOX_MARK is not set.';
  if (statfsSync('/run').type !== TMPFS_MAGIC) return "/run is not the sandbox's own tmpfs.";
  try {
    if (readFileSync('/run/vesk-sandbox', 'utf8') !== `${mark}\n`) return "The sandbox's marker does not match.";
  } catch {
    return "The sandbox's marker /run/vesk-sandbox is missing.";
  }
  return '';
}

// Waits, bounded, for check() to give something truthy; returns it, or the
// last falsy value after the limit.
export async function until(check, limitMs = 20000, stepMs = 200) {
  const end = Date.now() + limitMs;
  for (;;) {
    const v = await check();
    if (v || Date.now() > end) return v;
    await sleep(stepMs);
  }
}

// vesk-share with the given flags; its event lines collect in out.
export class Share {
  constructor(args) {
    this.args = args;
    this.out = '';
    this.err = '';
    this.proc = spawn(process.env.VESK_SHARE_PROGRAM, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    this.proc.stdout.on('data', (d) => { this.out += d; });
    this.proc.stderr.on('data', (d) => { this.err += d; });
    this.exited = new Promise((resolve) => this.proc.on('exit', resolve));
  }

  async ready() {
    const ok = await until(() => this.out.includes('{"urls":'), 20000, 50);
    assert.ok(ok, `vesk-share did not start: ${this.err}`);
  }

  // Killed, as the shell stops sharing.
  async kill() {
    this.proc.kill('SIGKILL');
    await this.exited;
  }
}

export async function startShare(args) {
  const share = new Share(args);
  await share.ready();
  return share;
}
