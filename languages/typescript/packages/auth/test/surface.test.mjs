// What a program finds on the module: names, property attributes, no `new`, receiver checks.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { loadAddon } from './helpers/addon.mjs';
import { ACCESS_KEY, ORN } from './helpers/jwt.mjs';

const addon = loadAddon();
const { AccessKeyStrategy } = addon;

test('the exports hold the classes by their JavaScript names', () => {
  assert.deepEqual(Object.keys(addon).sort(),
    ['AccessKeyStrategy', 'AutoStrategy', 'DeviceCodeResult', 'DeviceSessionStrategy',
     'OidcFederationStrategy', 'beginDeviceCodeFlow', 'bindClientDevice']);
  assert.equal(AccessKeyStrategy.name, 'AccessKeyStrategy');
});

test('static methods are fixed on the constructor; instance members sit on the prototype', () => {
  assert.deepEqual(Object.keys(AccessKeyStrategy), []);
  assert.deepEqual(Object.getOwnPropertyDescriptor(AccessKeyStrategy, 'create'), {
    value: AccessKeyStrategy.create, writable: false, enumerable: false, configurable: false,
  });
  assert.deepEqual(Object.keys(AccessKeyStrategy.prototype), ['getToken']);
  assert.deepEqual(Object.getOwnPropertyDescriptor(AccessKeyStrategy.prototype, 'getToken'), {
    value: AccessKeyStrategy.prototype.getToken, writable: true, enumerable: true,
    configurable: true,
  });
  const create = AccessKeyStrategy.create;
  assert.throws(() => { AccessKeyStrategy.create = () => {}; }, TypeError);
  assert.throws(() => { delete AccessKeyStrategy.create; }, TypeError);
  assert.equal(AccessKeyStrategy.create, create);
});

test('new throws without a code, with or without arguments', () => {
  for (const args of [[], [ORN, ACCESS_KEY]]) {
    assert.throws(() => new AccessKeyStrategy(...args), (error) => {
      assert.equal(error.message, 'Class contains no `constructor`, can not new it!');
      assert.equal('code' in error, false);
      return true;
    });
  }
});

test('getToken refuses a receiver that is not an AccessKeyStrategy, synchronously', () => {
  const unwrap = 'Failed to unwrap exclusive reference of `AccessKeyStrategy` type from napi value';
  const { getToken } = AccessKeyStrategy.prototype;
  for (const receiver of [{}, Object.create(AccessKeyStrategy.prototype), new Map()]) {
    assert.throws(() => getToken.call(receiver), { code: 'InvalidArg', message: unwrap });
  }
  assert.throws(() => getToken.call(undefined), (error) => typeof error.code === 'string');
});

test('create builds an instance of the class it is called on', () => {
  class Derived extends AccessKeyStrategy {}
  const strategy = Derived.create(ORN, ACCESS_KEY);
  assert.ok(strategy instanceof Derived);
  assert.ok(strategy instanceof AccessKeyStrategy);
  assert.equal(typeof strategy.getToken, 'function');
});

test('create without its class as receiver builds nothing it can return', () => {
  const create = AccessKeyStrategy.create;
  assert.throws(() => create(ORN, ACCESS_KEY), (error) => {
    assert.equal(error.message, 'Failed to create instance of class `create`');
    assert.equal(typeof error.code, 'string');
    return true;
  });
});

test('string arguments are checked in order and the offending value is described', () => {
  const cases = [
    [[], /Undefined/],
    [[null, ACCESS_KEY], /Null/],
    [[Symbol('s'), ACCESS_KEY], /Symbol/],
    [[ORN, 42], /Number 42/],
    [[ORN, true], /Boolean true/],
    [[ORN, { a: [1, 'x'] }], /Object \{"a":\[1,"x"\]\}/],
    [[ORN, function named() {}], /function named/],
    [[ORN, () => {}], /function anonymous/],
  ];
  for (const [args, description] of cases) {
    assert.throws(() => AccessKeyStrategy.create(...args), (error) => {
      assert.equal(error.code, 'StringExpected');
      assert.match(error.message, description);
      assert.match(error.message, /string/i);
      return true;
    });
  }
});
