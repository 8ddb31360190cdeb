// The terms of use shown by the agreement gate, one document per language. These are not dictionary texts: each
// document is written in its own language and shown as it stands.
import type { LanguageCode } from "./i18n";

export interface AgreementSection {
  title: string;
  paragraphs: string[];
}

export interface AgreementDocument {
  version: string;
  title: string;
  updated: string;
  intro: string;
  scrollNotice: string;
  acceptLabel: string;
  declineLabel: string;
  endLabel: string;
  reviewedLabel: string;
  sections: AgreementSection[];
}

export const agreementVersion = "2026-07-31";

const english: AgreementDocument = {
  version: agreementVersion,
  title: "Quillstone Terms of Use",
  updated: "Last updated: 31 July 2026",
  intro:
    "Please read these terms before you use Quillstone. By accepting them you agree to use the program lawfully and to send e-mail only to recipients who have given you permission to contact them.",
  scrollNotice: "Scroll to the end to enable acceptance.",
  acceptLabel: "Accept and continue",
  declineLabel: "Decline and exit",
  endLabel: "End of agreement",
  reviewedLabel: "Agreement reviewed",
  sections: [
    {
      title: "1. The software and its services",
      paragraphs: [
        "Quillstone is a desktop program that runs on your own computer. It keeps your contacts, campaigns and settings in a database on that computer and sends e-mail through the accounts that you configure.",
        "Some features use outside services that you choose to connect, such as your mail providers or an AI provider.",
      ],
    },
    {
      title: "2. Acceptable e-mail use",
      paragraphs: [
        "You may send e-mail only to people who have agreed to receive it, and you must honour every request to stop. Quillstone records unsubscribes and suppressions to help you do so.",
        "You must not use Quillstone to send unsolicited bulk e-mail, to deceive recipients, to hide who you are, or to break the laws that apply to you or to your recipients.",
      ],
    },
    {
      title: "3. Accounts, credentials and security",
      paragraphs: [
        "You are responsible for the sending and receiving accounts that you add and for keeping your computer secure. Passwords and keys are kept in your system's keyring, not in the database.",
      ],
    },
    {
      title: "4. Payment",
      paragraphs: [
        "Any fees for Quillstone or for the outside services you connect are set by their providers. Quillstone does not charge your accounts by itself.",
      ],
    },
    {
      title: "5. Data and privacy",
      paragraphs: [
        "Your contacts and messages stay on your computer unless you export them or send them through a service you connect. You are responsible for handling personal data about your recipients lawfully.",
      ],
    },
    {
      title: "6. Outside services",
      paragraphs: [
        "Mail servers, AI providers and analytics services are run by others under their own terms. Quillstone is not responsible for their availability or for what they do with the data you send them.",
      ],
    },
    {
      title: "7. Updates and changes",
      paragraphs: [
        "Quillstone may tell you when a new version is available. These terms may change with a new version; you will be asked to accept the changed terms before you continue.",
      ],
    },
    {
      title: "8. Disclaimer and liability",
      paragraphs: [
        "Quillstone is provided as it is, without any warranty. To the extent the law allows, its makers are not liable for lost data, lost messages or any damage that comes from using it.",
      ],
    },
    {
      title: "9. Suspension and termination",
      paragraphs: [
        "You may stop using Quillstone at any time. Your right to use it ends if you use it against these terms.",
      ],
    },
    {
      title: "10. Governing terms and contact",
      paragraphs: [
        "These terms are governed by the laws that apply where you use the program. If you have questions about them, contact the maker through the address given with your copy of Quillstone.",
      ],
    },
  ],
};

const malay: AgreementDocument = {
  version: agreementVersion,
  title: "Terma Penggunaan Quillstone",
  updated: "Kemas kini terakhir: 31 Julai 2026",
  intro:
    "Sila baca terma ini sebelum anda menggunakan Quillstone. Dengan menerimanya, anda bersetuju untuk menggunakan program ini secara sah dan menghantar e-mel hanya kepada penerima yang telah memberi anda kebenaran untuk menghubungi mereka.",
  scrollNotice: "Tatal hingga ke penghujung untuk membolehkan penerimaan.",
  acceptLabel: "Terima dan teruskan",
  declineLabel: "Tolak dan keluar",
  endLabel: "Penghujung perjanjian",
  reviewedLabel: "Perjanjian telah disemak",
  sections: [
    {
      title: "1. Perisian dan perkhidmatannya",
      paragraphs: [
        "Quillstone ialah program desktop yang berjalan pada komputer anda sendiri. Ia menyimpan kenalan, kempen dan tetapan anda dalam pangkalan data pada komputer itu dan menghantar e-mel melalui akaun yang anda konfigurasikan.",
        "Sesetengah ciri menggunakan perkhidmatan luar yang anda pilih untuk disambungkan, seperti penyedia e-mel anda atau penyedia AI.",
      ],
    },
    {
      title: "2. Penggunaan e-mel yang dibenarkan",
      paragraphs: [
        "Anda hanya boleh menghantar e-mel kepada orang yang telah bersetuju untuk menerimanya, dan anda mesti mematuhi setiap permintaan untuk berhenti. Quillstone merekodkan nyahlanggan dan sekatan untuk membantu anda berbuat demikian.",
        "Anda tidak boleh menggunakan Quillstone untuk menghantar e-mel pukal yang tidak diminta, memperdaya penerima, menyembunyikan identiti anda, atau melanggar undang-undang yang terpakai kepada anda atau penerima anda.",
      ],
    },
    {
      title: "3. Akaun, kelayakan dan keselamatan",
      paragraphs: [
        "Anda bertanggungjawab atas akaun penghantaran dan penerimaan yang anda tambah dan atas keselamatan komputer anda. Kata laluan dan kunci disimpan dalam gugusan kunci sistem anda, bukan dalam pangkalan data.",
      ],
    },
    {
      title: "4. Bayaran",
      paragraphs: [
        "Sebarang yuran untuk Quillstone atau untuk perkhidmatan luar yang anda sambungkan ditetapkan oleh penyedianya. Quillstone tidak mengenakan caj pada akaun anda dengan sendirinya.",
      ],
    },
    {
      title: "5. Data dan privasi",
      paragraphs: [
        "Kenalan dan mesej anda kekal pada komputer anda melainkan anda mengeksportnya atau menghantarnya melalui perkhidmatan yang anda sambungkan. Anda bertanggungjawab mengendalikan data peribadi penerima anda secara sah.",
      ],
    },
    {
      title: "6. Perkhidmatan luar",
      paragraphs: [
        "Pelayan e-mel, penyedia AI dan perkhidmatan analitik dikendalikan oleh pihak lain di bawah terma mereka sendiri. Quillstone tidak bertanggungjawab atas ketersediaan mereka atau apa yang mereka lakukan dengan data yang anda hantar.",
      ],
    },
    {
      title: "7. Kemas kini dan perubahan",
      paragraphs: [
        "Quillstone mungkin memberitahu anda apabila versi baharu tersedia. Terma ini mungkin berubah dengan versi baharu; anda akan diminta menerima terma yang diubah sebelum anda meneruskan.",
      ],
    },
    {
      title: "8. Penafian dan liabiliti",
      paragraphs: [
        "Quillstone disediakan seadanya, tanpa sebarang waranti. Setakat yang dibenarkan oleh undang-undang, pembuatnya tidak bertanggungjawab atas data yang hilang, mesej yang hilang atau sebarang kerosakan akibat penggunaannya.",
      ],
    },
    {
      title: "9. Penggantungan dan penamatan",
      paragraphs: [
        "Anda boleh berhenti menggunakan Quillstone pada bila-bila masa. Hak anda untuk menggunakannya tamat jika anda menggunakannya bertentangan dengan terma ini.",
      ],
    },
    {
      title: "10. Terma yang mengawal dan hubungan",
      paragraphs: [
        "Terma ini dikawal oleh undang-undang yang terpakai di tempat anda menggunakan program ini. Jika anda mempunyai soalan, hubungi pembuat melalui alamat yang diberikan bersama salinan Quillstone anda.",
      ],
    },
  ],
};

const chinese: AgreementDocument = {
  version: agreementVersion,
  title: "Quillstone 使用条款",
  updated: "最后更新：2026年7月31日",
  intro:
    "使用 Quillstone 之前，请阅读本条款。接受本条款即表示您同意合法使用本程序，并且只向已允许您联系他们的收件人发送电子邮件。",
  scrollNotice: "滚动到末尾以启用接受。",
  acceptLabel: "接受并继续",
  declineLabel: "拒绝并退出",
  endLabel: "协议结束",
  reviewedLabel: "协议已阅读",
  sections: [
    {
      title: "1. 软件及其服务",
      paragraphs: [
        "Quillstone 是在您自己的计算机上运行的桌面程序。它将您的联系人、活动和设置保存在该计算机上的数据库中，并通过您配置的账户发送电子邮件。",
        "部分功能会使用您选择连接的外部服务，例如您的邮件服务商或 AI 服务商。",
      ],
    },
    {
      title: "2. 可接受的电子邮件使用",
      paragraphs: [
        "您只能向已同意接收的人发送电子邮件，并且必须遵守每一个停止接收的请求。Quillstone 会记录退订和屏蔽，以帮助您做到这一点。",
        "您不得使用 Quillstone 发送未经请求的群发邮件、欺骗收件人、隐瞒您的身份，或违反适用于您或收件人的法律。",
      ],
    },
    {
      title: "3. 账户、凭据与安全",
      paragraphs: ["您对自己添加的发送和接收账户以及计算机的安全负责。密码和密钥保存在系统密钥环中，而不是数据库中。"],
    },
    {
      title: "4. 付款",
      paragraphs: ["Quillstone 或您连接的外部服务的任何费用由其提供方确定。Quillstone 本身不会向您的账户收费。"],
    },
    {
      title: "5. 数据与隐私",
      paragraphs: [
        "除非您导出数据或通过所连接的服务发送，您的联系人和邮件都保留在您的计算机上。您有责任依法处理收件人的个人数据。",
      ],
    },
    {
      title: "6. 外部服务",
      paragraphs: [
        "邮件服务器、AI 服务商和分析服务由他人依其自身条款运营。Quillstone 不对其可用性或其如何处理您发送的数据负责。",
      ],
    },
    {
      title: "7. 更新与变更",
      paragraphs: [
        "有新版本时，Quillstone 可能会通知您。本条款可能随新版本而变更；继续使用前，您需要接受变更后的条款。",
      ],
    },
    {
      title: "8. 免责声明与责任",
      paragraphs: [
        "Quillstone 按原样提供，不附带任何保证。在法律允许的范围内，其制作者不对数据丢失、邮件丢失或因使用本程序而造成的任何损失承担责任。",
      ],
    },
    {
      title: "9. 暂停与终止",
      paragraphs: ["您可以随时停止使用 Quillstone。如果您违反本条款使用本程序，您的使用权即告终止。"],
    },
    {
      title: "10. 适用条款与联系方式",
      paragraphs: [
        "本条款受您使用本程序所在地的适用法律管辖。如有疑问，请通过随 Quillstone 副本提供的地址联系制作者。",
      ],
    },
  ],
};

const documents: Record<LanguageCode, AgreementDocument> = { en: english, "ms-MY": malay, "zh-CN": chinese };

export function agreementDocument(language: string): AgreementDocument {
  return documents[language as LanguageCode] ?? english;
}
