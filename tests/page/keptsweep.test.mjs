// The kept targets' schedule: what each sweep after a scan cycle asks.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { planKeptSweep } from '../../src/web/page/keptsweep.js';

const minute = 60 * 1000;
const block = '10.77.0.0/20';
const single = '192.168.2.20';

test('a kept block is asked whole at first and every 10 minutes, else only where controllers answered', () => {
  const start = 1_000_000;
  // [case, plan's input beside the defaults, the request expected (null: no sweep)]
  const cases = [
    ['first sweep of the list', {}, { targets: [block, single], whole: [block, single] }],
    ['a cycle after it: the controllers answered, in address order, in the kept targets only',
      { wholeAt: { [block]: start, [single]: start }, now: start + 31 * 1000,
        answered: ['10.77.0.24', '10.77.0.3', '10.77.0.24', '10.78.0.1', '192.168.2.20'] },
      { targets: ['10.77.0.3', '10.77.0.24', '192.168.2.20'], whole: [] }],
    ['a cycle with nothing answered there', { wholeAt: { [block]: start, [single]: start }, now: start + minute,
      answered: ['10.1.1.1'] }, null],
    ['just under 10 minutes', { wholeAt: { [block]: start, [single]: start }, now: start + 10 * minute - 1,
      answered: ['10.77.0.3'] }, { targets: ['10.77.0.3'], whole: [] }],
    ['10 minutes after the whole sweep started', { wholeAt: { [block]: start, [single]: start + 5 * minute },
      now: start + 10 * minute, answered: ['10.77.0.3'] }, { targets: [block], whole: [block] }],
    ['a target added since the whole sweep', { wholeAt: { [block]: start }, now: start + minute,
      answered: ['10.77.0.3'] }, { targets: [single, '10.77.0.3'], whole: [single] }],
    ['a sweep still running', { running: true }, null],
    ['a sweep still running, whatever is due', { running: true, asked: true, wholeAt: {} }, null],
    ["the user's ask", { asked: true, wholeAt: { [block]: start, [single]: start }, now: start + minute,
      answered: ['10.77.0.3'] }, { targets: [block, single], whole: [block, single] }],
    ['no target kept', { kept: [], asked: true }, null],
  ];
  for (const [name, input, want] of cases) {
    const plan = planKeptSweep({
      kept: [block, single], wholeAt: {}, answered: [], running: false, asked: false, now: start, ...input,
    });
    assert.deepEqual(plan, want, name);
  }
});
