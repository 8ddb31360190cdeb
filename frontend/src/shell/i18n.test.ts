import { describe, expect, it } from "vitest";
import { buildPattern, dictionaries, lookupKey, PageTranslator, translateText } from "./i18n";

describe("translateText", () => {
  it.each([
    ["keeps surrounding white space", "  Language  ", "ms-MY", "  Bahasa  "],
    ["placeholder value kept untranslated", "Operation failed: Language", "zh-CN", "操作失败：Language"],
    ["placeholder order follows the language", "3 new emails received for Sales. Open Inbox to read them.", "zh-CN",
      "Sales 收到 3 封新邮件。打开收件箱阅读。"],
    ["unknown text unchanged", "Ada Lovelace", "zh-CN", "Ada Lovelace"],
    ["code word shown as a word in English", "ready", "en", "Ready"],
    ["blank text unchanged", "   ", "zh-CN", "   "],
    ["unknown language is English", "sent_with_warning", "fr", "Sent with warning"],
    ["a capture never spans lines", "Operation failed: a\nb", "zh-CN", "Operation failed: a\nb"],
  ])("%s", (_name, text, language, expected) => {
    expect(translateText(text, language)).toBe(expected);
  });

  it("builds anchored, shortest-capture patterns with literal parts escaped", () => {
    const pattern = buildPattern("Cost (${{amount}}) for {{who}}.")!;
    expect(pattern.names).toEqual(["amount", "who"]);
    expect(pattern.matcher.exec("Cost ($5) for a) for b.")?.slice(1)).toEqual(["5", "a) for b"]);
    expect(pattern.matcher.test("xCost ($5) for b.")).toBe(false);
    expect(buildPattern("No placeholder")).toBeNull();
  });

  it("looks keys up in the language, then English, then gives nothing", () => {
    expect(lookupKey("Language", "ms-MY")).toBe("Bahasa");
    expect(lookupKey("no such key", "zh-CN")).toBe("");
  });
});

describe("PageTranslator", () => {
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

  it("re-translates from English on a language change, skips protected zones and does not loop", async () => {
    const root = document.createElement("div");
    root.innerHTML =
      '<p>Language</p><input placeholder="Language" value="Language"><div data-i18n-skip><span>Language</span></div>' +
      '<div class="editor-canvas">Dashboard</div>';
    document.body.appendChild(root);
    const translator = new PageTranslator(root);

    translator.start("ms-MY");
    expect(root.querySelector("p")!.textContent).toBe("Bahasa");
    expect(root.querySelector("input")!.getAttribute("placeholder")).toBe("Bahasa");

    translator.start("zh-CN");
    expect(root.querySelector("p")!.textContent).toBe("语言");
    expect(document.documentElement.lang).toBe("zh-CN");
    expect(root.querySelector("input")!.value).toBe("Language");
    expect(root.querySelector("[data-i18n-skip] span")!.textContent).toBe("Language");
    expect(root.querySelector(".editor-canvas")!.textContent).toBe("Dashboard");

    // Added and changed content is translated as it appears; the translator's own writes cause no further work.
    let writes = 0;
    const counter = new MutationObserver((records) => (writes += records.length));
    counter.observe(root, { subtree: true, childList: true, characterData: true, attributes: true });
    const added = document.createElement("span");
    added.textContent = "Dashboard";
    root.appendChild(added);
    await settle();
    await settle();
    expect(added.textContent).toBe("仪表板");
    expect(writes).toBe(2);
    counter.disconnect();
    translator.stop();
    root.remove();
  });
});

describe("locale dictionaries", () => {
  const placeholders = (text: string) => [...text.matchAll(/\{\{([A-Za-z0-9_]+)\}\}/g)].map((m) => m[1]).sort();

  it("have the same keys in the same order, matching placeholders and no empty or padded entries", () => {
    const englishKeys = Object.keys(dictionaries.en);
    for (const language of ["ms-MY", "zh-CN"] as const) {
      const dictionary = dictionaries[language];
      expect(Object.keys(dictionary)).toEqual(englishKeys);
      for (const key of englishKeys) {
        expect(dictionary[key], `${language}: ${key}`).not.toBe("");
        expect(placeholders(dictionary[key]), `${language}: ${key}`).toEqual(placeholders(key));
      }
    }
    for (const key of englishKeys) expect(key.trim()).toBe(key);
  });
});
