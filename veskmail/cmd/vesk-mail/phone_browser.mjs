// The phone's side of the phone-page browser tests: one page in a headless
// browser of a phone's screen size, given to steps that note what they see;
// once the browser is closed, what they saw is printed as one JSON line.
const { openBrowser } = await import(`${process.env.VESK_SOURCE_DIR}/testing/browser/chromium.mjs`);

export async function playPhone(steps) {
  const { context, close } = await openBrowser({ viewport: { width: 390, height: 844 } });
  const seen = {};
  try {
    await steps(await context.newPage(), seen);
  } finally {
    await close();
  }
  console.log(JSON.stringify(seen));
}
